/*
 * Reads and writes time entries and their tags in SQL through SOCI sessions. List reads build one
 * statement from shared filter clauses. read_entry_rows turns its rows into TimeEntry values, and
 * tags and links are attached in later queries. Writes go through the insert and update helpers,
 * and callers pair each write with entries_changed, so the workspace version read by
 * entries_version moves on. The remaining helpers take row locks, check that projects and tags
 * belong to the workspace, and fill the folded description column used for searching.
 */
#include "tracking/entry_store.hpp"

#include "tracking/links.hpp"

#include <algorithm>
#include <map>

#include "core/text.hpp"
#include "db/query.hpp"

namespace chronavel::tracking {

namespace {

// The column order here must match the order of the into() bindings in read_entry_rows.
constexpr const char* kEntryColumns =
    "SELECT e.id, e.workspace_id, e.user_id, e.description, e.start_ms, e.end_ms, e.billable, e.created_at, "
    "e.updated_at, ";
// The LEFT JOIN keeps entries with no project; their p columns come back NULL.
const std::string kColumns =
    std::string(kEntryColumns) +
    "p.id, p.name, p.color FROM time_entries e LEFT JOIN projects p ON p.id = e.project_id ";

// The earliest start an entry overlapping [from, …) can have: a finished one started at most the
// workspace's longest finished length before `from`, a running one no earlier than the oldest
// running entry. Without it the range read walks back through every older entry of the
// workspace, since the end cannot narrow an index on the start. Both are single index seeks
// (time_entries_workspace_length and _running); the conditions must stay as those indexes spell
// them, or the planners fall back to reading every entry of the workspace.
Millis overlap_floor(soci::session& s, const std::string& workspace_id, Millis from) {
  // Both values stay at i_null when the workspace has no such entries, because MAX and MIN return
  // NULL.
  long long longest = 0, oldest_running = 0;
  soci::indicator longest_ind = soci::i_null, running_ind = soci::i_null;
  s << "SELECT (SELECT MAX(end_ms - start_ms) FROM time_entries WHERE workspace_id = :w AND end_ms IS NOT "
       "NULL), "
       "(SELECT MIN(start_ms) FROM time_entries WHERE workspace_id = :w2 AND end_ms IS NULL)",
      soci::into(longest, longest_ind), soci::into(oldest_running, running_ind), soci::use(workspace_id, "w"),
      soci::use(workspace_id, "w2");
  Millis floor = from;
  // Example: with from = 10,000 and a longest finished entry of 3,000, the floor is 7,000.
  if (longest_ind == soci::i_ok) floor = from - longest;
  // A running entry started at 5,000 pulls that floor down to 5,000, and with neither kind of
  // entry the floor stays at from.
  if (running_ind == soci::i_ok) floor = std::min<Millis>(floor, oldest_running);
  return floor;
}

// Every value is bound rather than written into the SQL, so ids from the caller reach the query
// only as parameters.
void add_filter(soci::session& s, db::Query& q, const EntryFilter& f) {
  q.append(" WHERE e.workspace_id = ").append(q.bind(f.workspace_id));
  if (f.user_id) q.append(" AND e.user_id = ").append(q.bind(*f.user_id));
  if (f.project_id) q.append(" AND e.project_id = ").append(q.bind(*f.project_id));
  if (f.tag_id)
    q.append(" AND EXISTS (SELECT 1 FROM time_entry_tags x WHERE x.time_entry_id = e.id AND x.tag_id = ")
        .append(q.bind(*f.tag_id))
        .append(")");
  if (f.from) {
    // With from set, an entry is kept when it overlaps [from, …): it is still running, or it ends
    // after from.
    q.append(" AND (e.end_ms IS NULL OR e.end_ms > ").append(q.bind(*f.from)).append(")");
    q.append(" AND e.start_ms >= ").append(q.bind(overlap_floor(s, f.workspace_id, *f.from)));
  }
  // The upper bound is on the start only, so an entry that starts before to but ends after it is
  // still listed.
  if (f.to) q.append(" AND e.start_ms < ").append(q.bind(*f.to));
}

std::vector<TimeEntry> run_entry_query(soci::session& s, db::Query& q) {
  return read_entry_rows(s, q, ProjectColumns::joined);
}

// Fills the tags of entries, a few hundred ids per statement.
void attach_tags(soci::session& s, std::vector<TimeEntry>& entries) {
  // Maps each id to its entry in the caller's vector, so the vector must not grow or move while
  // tags are attached.
  std::map<std::string, TimeEntry*> by_id;
  for (auto& e : entries) by_id[e.id] = &e;
  // Example: 1,200 entries take three statements, with 500, 500 and 200 bound ids.
  constexpr size_t kChunk = 500;
  for (size_t start = 0; start < entries.size(); start += kChunk) {
    db::Query q(
        "SELECT x.time_entry_id, t.id, t.name, t.color FROM time_entry_tags x JOIN tags t ON t.id = x.tag_id "
        "WHERE x.time_entry_id IN (");
    for (size_t i = start; i < std::min(entries.size(), start + kChunk); ++i) {
      if (i > start) q.append(", ");
      q.append(q.bind(entries[i].id));
    }
    // Each entry's tags come out in name order, with the id deciding ties.
    q.append(") ORDER BY t.name, t.id");
    std::string entry_id;
    TagRef tag;
    soci::statement st(s);
    st.exchange(soci::into(entry_id));
    st.exchange(soci::into(tag.id));
    st.exchange(soci::into(tag.name));
    st.exchange(soci::into(tag.color));
    q.prepare(st);
    st.execute();
    while (st.fetch()) by_id[entry_id]->tags.push_back(tag);
  }
}

// Takes the first row only; tags and links are loaded only when a row was found.
std::optional<TimeEntry> single(soci::session& s, db::Query& q) {
  auto found = run_entry_query(s, q);
  if (found.empty()) return std::nullopt;
  attach_tags(s, found);
  attach_links(s, found);
  return found.front();
}

}  // namespace

void JoinedProject::into(soci::statement& st, bool with_names) {
  st.exchange(soci::into(ref.id, id_ind));
  if (!with_names) return;
  st.exchange(soci::into(ref.name, name_ind));
  st.exchange(soci::into(ref.color, color_ind));
}

std::string entry_select(ProjectColumns columns) {
  // The joined form adds the project's id, name and colour, while the plain form reads only
  // e.project_id.
  return columns == ProjectColumns::joined ? kColumns
                                           : std::string(kEntryColumns) + "e.project_id FROM time_entries e ";
}

std::vector<TimeEntry> read_entry_rows(soci::session& s, db::Query& q, ProjectColumns columns,
                                       std::vector<std::optional<std::string>>* project_ids) {
  bool joined = columns == ProjectColumns::joined;
  // One TimeEntry serves as the fetch target for every row and is moved out after each fetch.
  TimeEntry e;
  // The end can be NULL and billable is stored as an integer, so both are read through locals and
  // converted per row.
  long long end = 0;
  int billable = 1;
  JoinedProject project;
  soci::indicator end_ind = soci::i_null;
  soci::statement st(s);
  st.exchange(soci::into(e.id));
  st.exchange(soci::into(e.workspace_id));
  st.exchange(soci::into(e.user_id));
  st.exchange(soci::into(e.description));
  st.exchange(soci::into(e.start_ms));
  st.exchange(soci::into(end, end_ind));
  st.exchange(soci::into(billable));
  st.exchange(soci::into(e.created_at));
  st.exchange(soci::into(e.updated_at));
  project.into(st, joined);
  q.prepare(st);
  st.execute();
  std::vector<TimeEntry> out;
  while (st.fetch()) {
    // The bound strings are assigned afresh by the next fetch, so their contents can move out.
    TimeEntry row = std::move(e);
    row.end_ms = end_ind == soci::i_ok ? std::optional<Millis>(end) : std::nullopt;
    row.billable = billable != 0;
    auto ref = project.take();
    if (joined) row.project = ref;
    // project_ids, when given, grows one item per returned entry, in the same order as the
    // entries.
    if (project_ids) project_ids->push_back(ref ? std::optional<std::string>(ref->id) : std::nullopt);
    out.push_back(std::move(row));
  }
  return out;
}

std::vector<TimeEntry> list_entries(soci::session& s, const EntryFilter& filter, long long limit,
                                    long long offset) {
  db::Query q(kColumns);
  add_filter(s, q, filter);
  // The id breaks ties between equal starts, so LIMIT and OFFSET pages do not repeat or skip
  // entries.
  q.append(" ORDER BY e.start_ms DESC, e.id DESC LIMIT ")
      .append(q.bind(limit))
      .append(" OFFSET ")
      .append(q.bind(offset));
  auto entries = run_entry_query(s, q);
  attach_tags(s, entries);
  attach_links(s, entries);
  return entries;
}

long long count_entries(soci::session& s, const EntryFilter& filter) {
  // Counts with the same filter as list_entries but without the project join, so the two agree for
  // one filter.
  db::Query q("SELECT COUNT(*) FROM time_entries e");
  add_filter(s, q, filter);
  long long n = 0;
  soci::statement st(s);
  st.exchange(soci::into(n));
  q.prepare(st);
  // execute(true) runs the statement and fetches its single row.
  st.execute(true);
  return n;
}

std::optional<TimeEntry> find_entry(soci::session& s, const std::string& id) {
  db::Query q(kColumns);
  q.append(" WHERE e.id = ").append(q.bind(id));
  return single(s, q);
}

std::optional<TimeEntry> running_entry(soci::session& s, const std::string& user_id) {
  db::Query q(kColumns);
  // The first matching row is taken, should more than one be running.
  q.append(" WHERE e.user_id = ").append(q.bind(user_id)).append(" AND e.end_ms IS NULL");
  return single(s, q);
}

// Unlike add_filter, the range is on the start only, and running entries are left out. Rows come
// sorted by start, as day_totals needs.
std::vector<std::pair<Millis, Millis>> finished_spans(soci::session& s, const EntryFilter& f) {
  db::Query q("SELECT e.start_ms, e.end_ms FROM time_entries e WHERE e.workspace_id = ");
  q.append(q.bind(f.workspace_id)).append(" AND e.end_ms IS NOT NULL");
  if (f.user_id) q.append(" AND e.user_id = ").append(q.bind(*f.user_id));
  if (f.from) q.append(" AND e.start_ms >= ").append(q.bind(*f.from));
  if (f.to) q.append(" AND e.start_ms < ").append(q.bind(*f.to));
  q.append(" ORDER BY e.start_ms");
  // Bulk fetch: a year of entries is tens of thousands of rows.
  std::vector<long long> starts(1000), ends(1000);
  soci::statement st(s);
  st.exchange(soci::into(starts));
  st.exchange(soci::into(ends));
  q.prepare(st);
  std::vector<std::pair<Millis, Millis>> out;
  st.execute();
  while (st.fetch()) {
    for (size_t i = 0; i < starts.size(); ++i) out.emplace_back(starts[i], ends[i]);
    // SOCI shrinks the vectors to the rows it just fetched, so they are grown back to 1000 before
    // the next fetch.
    starts.resize(1000);
    ends.resize(1000);
  }
  return out;
}

std::vector<TimeEntry> recent_described(soci::session& s, const std::string& workspace_id,
                                        const std::string& user_id,
                                        const std::optional<std::string>& like_pattern, long long limit) {
  db::Query q(kColumns);
  q.append(" WHERE e.workspace_id = ").append(q.bind(workspace_id));
  q.append(" AND e.user_id = ").append(q.bind(user_id)).append(" AND e.description <> ''");
  // The pattern is matched against the folded column, so it must be folded as search_key folds,
  // with backslash as its escape.
  if (like_pattern)
    q.append(" AND e.description_folded LIKE ").append(q.bind(*like_pattern)).append(" ESCAPE '\\'");
  // Newest first, ending at limit rows.
  q.append(" ORDER BY e.start_ms DESC, e.id DESC LIMIT ").append(q.bind(limit));
  auto entries = run_entry_query(s, q);
  attach_tags(s, entries);
  attach_links(s, entries);
  return entries;
}

// Fills description_folded for at most batch rows that lack it, reading in one transaction and
// writing in another; it returns how many rows were read, and 0 means none were left.
std::size_t fold_descriptions(db::Database& db, std::size_t batch) {
  std::vector<std::string> ids(batch), descriptions(batch);
  db.read([&](soci::session& s) {
    s << "SELECT id, description FROM time_entries WHERE description_folded IS NULL LIMIT :n",
        soci::into(ids), soci::into(descriptions), soci::use(static_cast<long long>(batch));
  });
  if (ids.empty()) return 0;
  std::vector<std::string> folded;
  folded.reserve(ids.size());
  for (const auto& d : descriptions) folded.push_back(search_key(d));
  // Only rows still unfolded: an edit that came in meanwhile wrote its own copy.
  db.write([&](soci::session& s) {
    // The UPDATE runs once per row, pairing each folded text with its id from the two vectors.
    s << "UPDATE time_entries SET description_folded = :f WHERE id = :id AND description_folded IS NULL",
        soci::use(folded), soci::use(ids);
  });
  return ids.size();
}

std::string search_key(std::string_view description) {
  return text::fold_case(description);
}

void entries_changed(soci::session& s, const std::string& workspace_id) {
  // The first change in a workspace creates version 1, and each later one adds 1.
  s << "INSERT INTO entries_versions (workspace_id, version) VALUES (:w, 1) "
       "ON CONFLICT (workspace_id) DO UPDATE SET version = entries_versions.version + 1",
      soci::use(workspace_id);
}

long long entries_version(soci::session& s, const std::string& workspace_id) {
  // A workspace with no version row reads as 0, because SOCI leaves the variable as it was when no
  // row comes back.
  long long version = 0;
  s << "SELECT version FROM entries_versions WHERE workspace_id = :w", soci::into(version),
      soci::use(workspace_id);
  return version;
}

void lock_entries_of_project(soci::session& s, bool postgresql, const std::string& project_id) {
  // Nothing is locked unless postgresql is set.
  if (!postgresql) return;
  std::vector<std::string> ids(1000);
  soci::statement st =
      (s.prepare << "SELECT id FROM time_entries WHERE project_id = :p ORDER BY id FOR UPDATE",
       soci::into(ids), soci::use(project_id));
  st.execute();
  while (st.fetch()) ids.resize(1000);
}

void lock_entries_of_tag(soci::session& s, bool postgresql, const std::string& tag_id) {
  if (!postgresql) return;
  std::vector<std::string> ids(1000);
  soci::statement st =
      (s.prepare << "SELECT e.id FROM time_entries e JOIN time_entry_tags x ON x.time_entry_id = e.id "
                    "WHERE x.tag_id = :t ORDER BY e.id FOR UPDATE OF e",
       soci::into(ids), soci::use(tag_id));
  st.execute();
  while (st.fetch()) ids.resize(1000);
}

void insert_entry(soci::session& s, const TimeEntry& e) {
  // A single entry goes through the batch insert, with no tags.
  insert_entries(s, {prepare_new_entry(e, {})});
}

void update_entry(soci::session& s, const TimeEntry& e) {
  // A running entry binds its end as NULL through the indicator, and the 0 beside it is never
  // stored.
  long long end = e.end_ms.value_or(0);
  soci::indicator end_ind = e.end_ms ? soci::i_ok : soci::i_null;
  std::string project = e.project ? e.project->id : std::string{};
  soci::indicator project_ind = e.project ? soci::i_ok : soci::i_null;
  int billable = e.billable ? 1 : 0;
  // The folded copy is rebuilt on every update, so searches follow the new description.
  std::string folded = search_key(e.description);
  s << "UPDATE time_entries SET description = :d, description_folded = :f, project_id = :p, billable = :b, "
       "start_ms = :s, end_ms = :e, updated_at = :up WHERE id = :id",
      soci::use(e.description), soci::use(folded), soci::use(project, project_ind), soci::use(billable),
      soci::use(e.start_ms), soci::use(end, end_ind), soci::use(e.updated_at), soci::use(e.id);
}

void delete_entry(soci::session& s, const TimeEntry& e) {
  s << "DELETE FROM time_entries WHERE id = :id", soci::use(e.id);
}

void set_entry_tags(soci::session& s, const TimeEntry& e, const std::vector<std::string>& tag_ids) {
  // Replaces the whole tag set: it deletes the old tags first, so an empty list leaves the entry
  // with no tags.
  s << "DELETE FROM time_entry_tags WHERE time_entry_id = :id", soci::use(e.id);
  for (const auto& tag : tag_ids)
    s << "INSERT INTO time_entry_tags (time_entry_id, tag_id) VALUES (:e, :t)", soci::use(e.id),
        soci::use(tag);
}

NewEntry prepare_new_entry(TimeEntry entry, std::vector<std::string> tag_ids) {
  NewEntry out{std::move(entry), {}, std::move(tag_ids)};
  // The search key is computed once here, for the insert to store.
  out.search_key = search_key(out.entry.description);
  return out;
}

void insert_entries(soci::session& s, const std::vector<NewEntry>& entries) {
  // Values are bound by position (a name costs a search along the list), so a statement may
  // carry a hundred rows; each is one round trip and one parse.
  constexpr size_t kRows = 100;
  constexpr auto in_order = db::Query::Binding::in_order;
  // Each row binds up to 11 values, with NULL written in place for a missing project or end.
  // Example: 250 entries take statements of 100, 100 and 50 rows.
  for (size_t first = 0; first < entries.size(); first += kRows) {
    db::Query q(
        "INSERT INTO time_entries (id, workspace_id, user_id, description, description_folded, project_id, "
        "billable, start_ms, end_ms, created_at, updated_at) VALUES ",
        in_order);
    for (size_t i = first; i < std::min(entries.size(), first + kRows); ++i) {
      const auto& e = entries[i].entry;
      if (i > first) q.append(", ");
      q.append("(").append(q.bind(e.id)).append(", ").append(q.bind(e.workspace_id)).append(", ");
      q.append(q.bind(e.user_id)).append(", ").append(q.bind(e.description)).append(", ");
      q.append(q.bind(entries[i].search_key)).append(", ");
      q.append(e.project ? q.bind(e.project->id) : std::string("NULL")).append(", ");
      q.append(q.bind(static_cast<long long>(e.billable ? 1 : 0)))
          .append(", ")
          .append(q.bind(e.start_ms))
          .append(", ");
      q.append(e.end_ms ? q.bind(*e.end_ms) : std::string("NULL")).append(", ");
      q.append(q.bind(e.created_at)).append(", ").append(q.bind(e.updated_at)).append(")");
    }
    soci::statement st(s);
    q.prepare(st);
    st.execute(true);
  }
  // Tag pairs bind two values each, up to 500 pairs per statement, and they are written after all
  // the entry rows they refer to.
  constexpr size_t kPairs = 500;
  db::Query q("INSERT INTO time_entry_tags (time_entry_id, tag_id) VALUES ", in_order);
  size_t pairs = 0;
  auto flush = [&] {
    // Nothing runs when no pair is pending, such as entries with no tags or a flush just after a
    // full batch.
    if (pairs == 0) return;
    {
      soci::statement st(s);
      q.prepare(st);
      st.execute(true);
    }
    // Starts a fresh statement text for the next batch of pairs.
    q = db::Query("INSERT INTO time_entry_tags (time_entry_id, tag_id) VALUES ", in_order);
    pairs = 0;
  };
  for (const auto& e : entries) {
    for (const auto& tag : e.tag_ids) {
      if (pairs > 0) q.append(", ");
      q.append("(").append(q.bind(e.entry.id)).append(", ").append(q.bind(tag)).append(")");
      if (++pairs == kPairs) flush();
    }
  }
  // Writes the final partial batch, if there is one.
  flush();
}

std::optional<ProjectRef> project_in_workspace(soci::session& s, const std::string& workspace_id,
                                               const std::string& project_id) {
  ProjectRef p{project_id, {}, {}};
  s << "SELECT name, color FROM projects WHERE id = :id AND workspace_id = :w", soci::into(p.name),
      soci::into(p.color), soci::use(project_id), soci::use(workspace_id);
  // A project that does not exist and one from another workspace both give nullopt.
  if (!s.got_data()) return std::nullopt;
  return p;
}

bool tag_in_workspace(soci::session& s, const std::string& workspace_id, const std::string& tag_id) {
  int n = 0;
  s << "SELECT COUNT(*) FROM tags WHERE id = :id AND workspace_id = :w", soci::into(n), soci::use(tag_id),
      soci::use(workspace_id);
  return n != 0;
}

namespace {

// Every project or tag of the workspace; `table` is one of the two literals below.
template <class Ref>
std::vector<Ref> named_refs(soci::session& s, const char* table, const std::string& workspace_id) {
  // One Ref is bound for every fetch and copied into the list after each one.
  Ref r;
  soci::statement st =
      (s.prepare << std::string("SELECT id, name, color FROM ") + table + " WHERE workspace_id = :w",
       soci::into(r.id), soci::into(r.name), soci::into(r.color), soci::use(workspace_id));
  st.execute();
  std::vector<Ref> out;
  while (st.fetch()) out.push_back(r);
  return out;
}

}  // namespace

std::vector<ProjectRef> workspace_projects(soci::session& s, const std::string& workspace_id) {
  return named_refs<ProjectRef>(s, "projects", workspace_id);
}

std::vector<TagRef> workspace_tags(soci::session& s, const std::string& workspace_id) {
  return named_refs<TagRef>(s, "tags", workspace_id);
}

void load_refs(soci::session& s, TimeEntry& entry) {
  // If the entry can no longer be found, the entry passed in is left unchanged.
  if (auto fresh = find_entry(s, entry.id)) entry = *fresh;
}

}  // namespace chronavel::tracking
