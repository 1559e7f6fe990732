/*
 * Writes and reads the audit log table. insert turns a Changed into one row, keeping the before
 * and after states as JSON text and empty ids as NULL. list builds a SELECT from only the filters
 * that are set, binds the same set of values by name, and returns rows newest first as JSON
 * objects. Paging works by keyset: the cursor's time and id pick up strictly below the last row
 * shown, and one row past the limit is fetched so the caller can tell whether another page exists.
 */
#include "audit/store.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "core/crypto.hpp"

namespace chronavel::audit {

namespace json = boost::json;

namespace {

// NULL for none, else the JSON text.
std::string stored(const json::value& v, soci::indicator& ind) {
  // A JSON null is stored as SQL NULL rather than as the text "null", so loaded gives it back as
  // null.
  ind = v.is_null() ? soci::i_null : soci::i_ok;
  return v.is_null() ? std::string() : json::serialize(v);
}

json::value loaded(const std::string& text, soci::indicator ind) {
  // A NULL column and an empty one both read back as JSON null. Any other text is parsed, and text
  // that is not JSON makes parse throw.
  if (ind != soci::i_ok || text.empty()) return nullptr;
  return json::parse(text);
}

json::value text_or_null(const std::string& text, soci::indicator ind) {
  // Used for actor_id, which insert writes as NULL when the change had no actor id.
  return ind == soci::i_ok ? json::value(text) : json::value(nullptr);
}

}  // namespace

void insert(soci::session& s, const Changed& c) {
  std::string id = crypto::uuid_v4();
  soci::indicator before_ind, after_ind;
  std::string before = stored(c.before, before_ind), after = stored(c.after, after_ind);
  // An empty actor id or owner id goes in as NULL, so an equality filter on that column never
  // matches such an event.
  soci::indicator actor_ind = c.actor.id.empty() ? soci::i_null : soci::i_ok;
  soci::indicator owner_ind = c.subject_owner_id.empty() ? soci::i_null : soci::i_ok;
  int closed = c.closed_period ? 1 : 0;
  s << "INSERT INTO audit_events (id, workspace_id, at_ms, actor_id, actor_name, via, kind, subject_type, "
       "subject_id, subject_owner_id, closed_period, before_json, after_json) "
       "VALUES (:id, :w, :at, :actor, :name, :via, :kind, :type, :subject, :owner, :closed, :before, :after)",
      soci::use(id), soci::use(c.workspace_id), soci::use(c.at), soci::use(c.actor.id, actor_ind),
      soci::use(c.actor.name), soci::use(c.actor.via), soci::use(c.kind), soci::use(c.subject_type),
      soci::use(c.subject_id), soci::use(c.subject_owner_id, owner_ind), soci::use(closed),
      soci::use(before, before_ind), soci::use(after, after_ind);
}

std::vector<json::object> list(soci::session& s, const Filter& f) {
  // Only the filters given become conditions, so each query uses the index that fits it.
  std::string sql =
      "SELECT id, at_ms, actor_id, actor_name, via, kind, subject_type, subject_id, closed_period, "
      "before_json, "
      "after_json "
      "FROM audit_events WHERE workspace_id = :w";
  // The range is half open: from is included and to is not.
  if (f.from) sql += " AND at_ms >= :from";
  if (f.to) sql += " AND at_ms < :to";
  if (f.actor_id) sql += " AND actor_id = :actor";
  if (f.subject_type) sql += " AND subject_type = :type";
  if (f.subject_id) sql += " AND subject_id = :subject";
  if (f.subject_owner_id) sql += " AND subject_owner_id = :owner";
  // Keyset condition for the next page: a strictly older time, or the same time and a smaller id,
  // matching the ORDER BY below. The cursor's time appears twice in the text, so it is bound under
  // two names.
  if (f.after) sql += " AND (at_ms < :after_at OR (at_ms = :after_at2 AND id < :after_id))";
  // One row more than the limit, e.g. LIMIT 51 for a limit of 50; handle_list drops the extra row
  // and builds its cursor from the last row it keeps.
  sql += " ORDER BY at_ms DESC, id DESC LIMIT " + std::to_string(f.limit + 1);

  std::string id, actor_id, actor_name, via, kind, subject_type, subject_id, before, after;
  long long at = 0;
  int closed = 0;
  soci::indicator actor_ind, before_ind, after_ind;
  // Locals for the values to bind: the use() calls below refer to them, so they must live until
  // the fetching is done.
  Millis from = f.from.value_or(0), to = f.to.value_or(0), after_at = f.after ? f.after->first : 0;
  std::string after_id = f.after ? f.after->second : "";
  soci::statement st(s);
  st.exchange(soci::into(id));
  st.exchange(soci::into(at));
  st.exchange(soci::into(actor_id, actor_ind));
  st.exchange(soci::into(actor_name));
  st.exchange(soci::into(via));
  st.exchange(soci::into(kind));
  st.exchange(soci::into(subject_type));
  st.exchange(soci::into(subject_id));
  st.exchange(soci::into(closed));
  st.exchange(soci::into(before, before_ind));
  st.exchange(soci::into(after, after_ind));
  // Each placeholder added to sql above gets exactly one named binding here, under the same
  // condition, so a new filter needs both.
  st.exchange(soci::use(f.workspace_id, "w"));
  if (f.from) st.exchange(soci::use(from, "from"));
  if (f.to) st.exchange(soci::use(to, "to"));
  if (f.actor_id) st.exchange(soci::use(*f.actor_id, "actor"));
  if (f.subject_type) st.exchange(soci::use(*f.subject_type, "type"));
  if (f.subject_id) st.exchange(soci::use(*f.subject_id, "subject"));
  if (f.subject_owner_id) st.exchange(soci::use(*f.subject_owner_id, "owner"));
  if (f.after) {
    st.exchange(soci::use(after_at, "after_at"));
    st.exchange(soci::use(after_at, "after_at2"));
    st.exchange(soci::use(after_id, "after_id"));
  }
  // These are soci's steps for a statement built from separate exchanges, and they must run in
  // this order.
  st.alloc();
  st.prepare(sql);
  st.define_and_bind();
  st.execute();
  std::vector<json::object> out;
  while (st.fetch()) {
    // at_ms goes back to ISO 8601 text and the before and after JSON is parsed, so the client sees
    // the same shapes the change carried.
    out.push_back(json::object{{"id", id},
                               {"at", format_iso8601(at)},
                               {"actorId", text_or_null(actor_id, actor_ind)},
                               {"actorName", actor_name},
                               {"via", via},
                               {"kind", kind},
                               {"subjectType", subject_type},
                               {"subjectId", subject_id},
                               {"closedPeriod", closed != 0},
                               {"before", loaded(before, before_ind)},
                               {"after", loaded(after, after_ind)}});
    // Rows reuse the buffers: a NULL leaves the previous row's text behind.
    before.clear(), after.clear(), actor_id.clear();
  }
  return out;
}

}  // namespace chronavel::audit
