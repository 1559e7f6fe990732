/*
 * Stores planned entries in scheduled_entries and reads raw blocks of tracked or planned time.
 * Listing and lookup share one SELECT with the project left-joined and filtered through a
 * db::Query. A helper runs that SELECT and copies each fetched row out of one set of bound
 * buffers. Writes send an absent project as NULL.
 */
#include "calendar/scheduled_store.hpp"

#include "db/query.hpp"
#include "tracking/entry_store.hpp"

namespace chronavel::calendar {

namespace json = boost::json;

namespace {

// Column order must match the binding order in run: eight entry columns, then the project's three,
// which are NULL when the LEFT JOIN finds no project.
constexpr const char* kColumns =
    "SELECT e.id, e.workspace_id, e.user_id, e.description, e.start_ms, e.end_ms, e.created_at, "
    "e.updated_at, "
    "p.id, p.name, p.color FROM scheduled_entries e LEFT JOIN projects p ON p.id = e.project_id ";

std::vector<ScheduledEntry> run(soci::session& s, db::Query& q) {
  ScheduledEntry row;
  tracking::JoinedProject project;
  soci::statement st(s);
  st.exchange(soci::into(row.id));
  st.exchange(soci::into(row.workspace_id));
  st.exchange(soci::into(row.user_id));
  st.exchange(soci::into(row.description));
  st.exchange(soci::into(row.start_ms));
  st.exchange(soci::into(row.end_ms));
  st.exchange(soci::into(row.created_at));
  st.exchange(soci::into(row.updated_at));
  project.into(st);
  q.prepare(st);
  st.execute();
  std::vector<ScheduledEntry> out;
  while (st.fetch()) {
    // Each fetch overwrites the bound buffers, so each row is copied out before the next fetch.
    ScheduledEntry e = row;
    e.project = project.take();
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace

json::object to_json(const ScheduledEntry& e) {
  json::object o;
  o["id"] = e.id;
  o["description"] = e.description;
  // Both projectId and the embedded project are null for an entry without a project.
  o["projectId"] = e.project ? json::value(e.project->id) : json::value(nullptr);
  o["project"] = e.project
                     ? json::value(json::object{
                           {"id", e.project->id}, {"name", e.project->name}, {"color", e.project->color}})
                     : json::value(nullptr);
  o["startTime"] = format_iso8601(e.start_ms);
  o["endTime"] = format_iso8601(e.end_ms);
  // duration is whole seconds, truncated, and 0 when the end is not after the start: 0 to 90,500
  // ms gives 90.
  o["duration"] = e.duration_seconds();
  return o;
}

std::vector<ScheduledEntry> list_plans(soci::session& s, const PlanFilter& f) {
  db::Query q(kColumns);
  q.append(" WHERE e.workspace_id = ").append(q.bind(f.workspace_id));
  if (f.user_id) q.append(" AND e.user_id = ").append(q.bind(*f.user_id));
  // Overlap test with an exclusive end: for from 1000 and to 2000, a plan from 500 to 1000 is left
  // out and one from 1999 to 3000 is kept.
  q.append(" AND e.end_ms > ").append(q.bind(f.from)).append(" AND e.start_ms < ").append(q.bind(f.to));
  // id breaks ties between plans with the same start, so the order is stable.
  q.append(" ORDER BY e.start_ms, e.id");
  return run(s, q);
}

std::optional<ScheduledEntry> find_plan(soci::session& s, const std::string& id) {
  db::Query q(kColumns);
  q.append(" WHERE e.id = ").append(q.bind(id));
  auto found = run(s, q);
  if (found.empty()) return std::nullopt;
  return found.front();
}

void insert_plan(soci::session& s, const ScheduledEntry& e) {
  // With no project, the empty string is only a placeholder: the i_null indicator writes NULL to
  // project_id.
  std::string project = e.project ? e.project->id : std::string{};
  soci::indicator project_ind = e.project ? soci::i_ok : soci::i_null;
  s << "INSERT INTO scheduled_entries (id, workspace_id, user_id, description, project_id, start_ms, end_ms, "
       "created_at, updated_at) VALUES (:id, :w, :u, :d, :p, :s, :e, :c, :up)",
      soci::use(e.id), soci::use(e.workspace_id), soci::use(e.user_id), soci::use(e.description),
      soci::use(project, project_ind), soci::use(e.start_ms), soci::use(e.end_ms), soci::use(e.created_at),
      soci::use(e.updated_at);
}

void update_plan(soci::session& s, const ScheduledEntry& e) {
  std::string project = e.project ? e.project->id : std::string{};
  soci::indicator project_ind = e.project ? soci::i_ok : soci::i_null;
  // Only description, project, times and updated_at change; workspace, user and created_at keep
  // their stored values.
  s << "UPDATE scheduled_entries SET description = :d, project_id = :p, start_ms = :s, end_ms = :e, "
       "updated_at = :up WHERE id = :id",
      soci::use(e.description), soci::use(project, project_ind), soci::use(e.start_ms), soci::use(e.end_ms),
      soci::use(e.updated_at), soci::use(e.id);
}

void delete_plan(soci::session& s, const std::string& id) {
  s << "DELETE FROM scheduled_entries WHERE id = :id", soci::use(id);
}

std::vector<Block> blocks_in(soci::session& s, Blocks kind, const std::string& workspace_id,
                             const std::optional<std::string>& user_id, Millis from, Millis to) {
  const char* table = kind == Blocks::tracked ? "time_entries" : "scheduled_entries";
  // A NULL end comes back as -1 and a NULL project as an empty string, so the bulk vectors need no
  // null indicators.
  db::Query q(std::string("SELECT start_ms, COALESCE(end_ms, -1), COALESCE(project_id, '') FROM ") + table);
  q.append(" WHERE workspace_id = ").append(q.bind(workspace_id));
  if (user_id) q.append(" AND user_id = ").append(q.bind(*user_id));
  // Unlike list_plans, this keeps blocks that start in [from, to), not those that merely overlap
  // it.
  q.append(" AND start_ms >= ").append(q.bind(from)).append(" AND start_ms < ").append(q.bind(to));
  q.append(" ORDER BY start_ms");
  // A month of a busy team is thousands of rows: fetch them in bulk.
  std::vector<long long> starts(500), ends(500);
  std::vector<std::string> projects(500);
  soci::statement st(s);
  st.exchange(soci::into(starts));
  st.exchange(soci::into(ends));
  st.exchange(soci::into(projects));
  q.prepare(st);
  std::vector<Block> out;
  Millis now = now_ms();
  st.execute();
  // soci shrinks the vectors to the rows each fetch returned, up to 500. The loop therefore runs
  // to starts.size(), and the vectors are grown back to 500 afterwards; left shrunk, later fetches
  // would take fewer rows.
  while (st.fetch()) {
    for (size_t i = 0; i < starts.size(); ++i)
      out.push_back(
          {starts[i], ends[i] < 0 ? std::max<Millis>(now, starts[i]) : Millis{ends[i]}, projects[i]});
    starts.resize(500);
    ends.resize(500);
    projects.resize(500);
  }
  return out;
}

}  // namespace chronavel::calendar
