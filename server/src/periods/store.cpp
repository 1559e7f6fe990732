/*
 * Reads and writes week_approvals rows, every read joined with users for the member's name. Each
 * lookup builds its query with Conditions, which appends AND-joined conditions with bound values
 * to one shared SELECT, and runs it through read(), which binds a Row buffer to the statement and
 * copies it out on each fetch. Nullable columns travel through soci indicators and become empty
 * optionals when NULL. closed_weeks supplies the week starts that periods/routes turns into locked
 * spans.
 */
#include "periods/store.hpp"

#include "db/query.hpp"

namespace chronavel::periods {

namespace {

constexpr const char* kSelect =
    "SELECT a.id, a.workspace_id, a.user_id, u.name, a.week_start, a.status, a.comment, a.submitted_by, "
    "a.submitted_at, a.decided_by, a.decided_at FROM week_approvals a JOIN users u ON u.id = a.user_id ";

// Fetch buffer: soci writes each fetched row into these fields, with indicators beside the
// nullable ones, and take() turns those into optionals.
struct Row {
  Approval a;
  std::string comment, decided_by;
  long long decided_at = 0;
  soci::indicator comment_ind = soci::i_null, decided_by_ind = soci::i_null, decided_at_ind = soci::i_null;

  // The exchange order must match the column order in kSelect, because soci fills targets by
  // position.
  void bind(soci::statement& st) {
    st.exchange(soci::into(a.id));
    st.exchange(soci::into(a.workspace_id));
    st.exchange(soci::into(a.user_id));
    st.exchange(soci::into(a.user_name));
    st.exchange(soci::into(a.week_start));
    st.exchange(soci::into(a.status));
    st.exchange(soci::into(comment, comment_ind));
    st.exchange(soci::into(a.submitted_by));
    st.exchange(soci::into(a.submitted_at));
    st.exchange(soci::into(decided_by, decided_by_ind));
    st.exchange(soci::into(decided_at, decided_at_ind));
  }
  Approval take() const {
    Approval out = a;
    // A value counts only when its indicator is i_ok; on NULL, leftover buffer contents from an
    // earlier row are ignored.
    out.comment = comment_ind == soci::i_ok ? std::optional(comment) : std::nullopt;
    out.decided_by = decided_by_ind == soci::i_ok ? std::optional(decided_by) : std::nullopt;
    out.decided_at = decided_at_ind == soci::i_ok ? std::optional<Millis>(decided_at) : std::nullopt;
    return out;
  }
};

// Conditions joined with AND after the select.
struct Conditions {
  db::Query q{kSelect};
  bool first = true;
  // column_is carries its own operator, such as "a.id = "; the value is bound as a parameter and
  // only the placeholder from q.bind enters the SQL. Two calls give "WHERE a.workspace_id = … AND
  // a.user_id = …".
  void add(const char* column_is, std::string value) {
    q.append(first ? "WHERE " : " AND ");
    first = false;
    q.append(column_is);
    q.append(q.bind(std::move(value)));
  }
};

std::vector<Approval> read(soci::session& s, Conditions& c) {
  Row r;
  soci::statement st(s);
  r.bind(st);
  c.q.prepare(st);
  st.execute();
  std::vector<Approval> out;
  while (st.fetch()) out.push_back(r.take());
  return out;
}

}  // namespace

std::optional<Approval> find_approval(soci::session& s, const std::string& id) {
  Conditions q;
  q.add("a.id = ", id);
  auto rows = read(s, q);
  if (rows.empty()) return std::nullopt;
  // Only the first row is returned; any further row is ignored.
  return rows.front();
}

std::optional<Approval> find_week(soci::session& s, const std::string& workspace_id,
                                  const std::string& user_id, const std::string& week_start) {
  Conditions q;
  q.add("a.workspace_id = ", workspace_id);
  q.add("a.user_id = ", user_id);
  q.add("a.week_start = ", week_start);
  auto rows = read(s, q);
  if (rows.empty()) return std::nullopt;
  return rows.front();
}

std::vector<Approval> list_approvals(soci::session& s, const ApprovalFilter& f) {
  Conditions q;
  q.add("a.workspace_id = ", f.workspace_id);
  if (f.status) q.add("a.status = ", *f.status);
  if (f.user_id) q.add("a.user_id = ", *f.user_id);
  // Week starts are YYYY-MM-DD: they compare as text in calendar order.
  if (f.from) q.add("a.week_start >= ", *f.from);
  if (f.to) q.add("a.week_start <= ", *f.to);
  // Ties on week_start sort by member name, then id, so the order is stable.
  q.q.append(" ORDER BY a.week_start DESC, u.name, a.id");
  return read(s, q);
}

void insert_approval(soci::session& s, const Approval& a) {
  // Comment and decision columns are not set here; they get whatever the table gives them on
  // insert.
  s << "INSERT INTO week_approvals (id, workspace_id, user_id, week_start, status, submitted_by, "
       "submitted_at) "
       "VALUES (:i, :w, :u, :k, :st, :b, :t)",
      soci::use(a.id), soci::use(a.workspace_id), soci::use(a.user_id), soci::use(a.week_start),
      soci::use(a.status), soci::use(a.submitted_by), soci::use(a.submitted_at);
}

void save_approval(soci::session& s, const Approval& a) {
  // The fallback values are never stored: an absent optional gets an i_null indicator, which
  // writes NULL.
  std::string comment = a.comment.value_or(""), decided_by = a.decided_by.value_or("");
  long long decided_at = a.decided_at.value_or(0);
  soci::indicator comment_ind = a.comment ? soci::i_ok : soci::i_null;
  soci::indicator by_ind = a.decided_by ? soci::i_ok : soci::i_null;
  soci::indicator at_ind = a.decided_at ? soci::i_ok : soci::i_null;
  // Workspace, member and week_start are never changed by an update.
  s << "UPDATE week_approvals SET status = :st, comment = :c, submitted_by = :sb, submitted_at = :sa, "
       "decided_by = :db, decided_at = :da WHERE id = :i",
      soci::use(a.status), soci::use(comment, comment_ind), soci::use(a.submitted_by),
      soci::use(a.submitted_at), soci::use(decided_by, by_ind), soci::use(decided_at, at_ind),
      soci::use(a.id);
}

std::vector<std::string> closed_weeks(soci::session& s, const std::string& workspace_id,
                                      const std::string& user_id) {
  std::string week;
  // Rejected and withdrawn weeks are left out, so those weeks are open again.
  soci::statement st = (s.prepare << "SELECT week_start FROM week_approvals WHERE workspace_id = :w AND "
                                     "user_id = :u AND status IN ('pending', 'approved')",
                        soci::into(week), soci::use(workspace_id), soci::use(user_id));
  st.execute();
  std::vector<std::string> out;
  while (st.fetch()) out.push_back(week);
  return out;
}

}  // namespace chronavel::periods
