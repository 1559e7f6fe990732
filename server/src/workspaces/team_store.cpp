/*
 * Reads the tracking data the team overview needs: entries starting in a time window, the running
 * timers of a workspace's current members, and a project's label. spans_between fetches in batches
 * into bound vectors. running_timers instead binds one row's targets and copies out each row it
 * keeps. Nothing here writes.
 */
#include "workspaces/team_store.hpp"

#include <algorithm>

namespace chronavel::workspaces {

std::vector<Span> spans_between(soci::session& s, const std::string& workspace_id, Millis from, Millis to,
                                Millis now) {
  constexpr std::size_t kBatch = 1000;
  std::vector<std::string> users(kBatch), projects(kBatch);
  std::vector<soci::indicator> project_ind(kBatch), end_ind(kBatch);
  std::vector<long long> starts(kBatch), ends(kBatch);
  long long lo = from, hi = to;
  soci::statement st =
      (s.prepare << "SELECT user_id, project_id, start_ms, end_ms FROM time_entries "
                    "WHERE workspace_id = :w AND start_ms >= :f AND start_ms < :t ORDER BY start_ms",
       soci::into(users), soci::into(projects, project_ind), soci::into(starts), soci::into(ends, end_ind),
       soci::use(workspace_id), soci::use(lo), soci::use(hi));
  std::vector<Span> out;
  st.execute();
  while (st.fetch()) {
    for (std::size_t i = 0; i < users.size(); ++i) {
      Span sp{users[i], std::nullopt, starts[i],
              end_ind[i] == soci::i_ok ? ends[i] : std::max<long long>(now, starts[i])};
      if (project_ind[i] == soci::i_ok) sp.project_id = projects[i];
      out.push_back(std::move(sp));
    }
    // Each fetch shrinks the vectors to the rows it read, so a last batch of 300 leaves them at
    // size 300. They are grown back to kBatch before the next fetch.
    for (auto* v : {&users, &projects}) v->resize(kBatch);
    for (auto* v : {&project_ind, &end_ind}) v->resize(kBatch);
    for (auto* v : {&starts, &ends}) v->resize(kBatch);
  }
  return out;
}

std::vector<RunningTimer> running_timers(soci::session& s, const std::string& workspace_id) {
  RunningTimer t;
  std::string project_name, project_color, entry_ws;
  soci::indicator pn_ind = soci::i_null, pc_ind = soci::i_null;
  // The entry's workspace is compared here, not in the query: named there, it would steer the
  // database to the members' whole histories instead of the one-running-entry-per-user index.
  soci::statement st =
      (s.prepare
           << "SELECT e.user_id, u.name, u.email, p.name, p.color, e.description, e.start_ms, e.workspace_id "
              "FROM workspace_members m JOIN users u ON u.id = m.user_id "
              "JOIN time_entries e ON e.user_id = m.user_id AND e.end_ms IS NULL "
              "LEFT JOIN projects p ON p.id = e.project_id "
              "WHERE m.workspace_id = :w ORDER BY e.start_ms, e.user_id",
       soci::into(t.user_id), soci::into(t.user_name), soci::into(t.email), soci::into(project_name, pn_ind),
       soci::into(project_color, pc_ind), soci::into(t.description), soci::into(t.start),
       soci::into(entry_ws), soci::use(workspace_id));
  st.execute();
  std::vector<RunningTimer> out;
  while (st.fetch()) {
    // The query also returns running entries that members have in other workspaces; those are
    // dropped here.
    if (entry_ws != workspace_id) continue;
    // t is overwritten by the next fetch, so each kept row is copied out.
    RunningTimer timer = t;
    timer.project_name = pn_ind == soci::i_ok ? std::optional(project_name) : std::nullopt;
    timer.project_color = pc_ind == soci::i_ok ? std::optional(project_color) : std::nullopt;
    out.push_back(std::move(timer));
  }
  return out;
}

std::optional<ProjectLabel> project_label(soci::session& s, const std::string& project_id) {
  std::string name, color;
  soci::indicator name_ind = soci::i_null, color_ind = soci::i_null;
  s << "SELECT name, color FROM projects WHERE id = :id", soci::into(name, name_ind),
      soci::into(color, color_ind), soci::use(project_id);
  if (!s.got_data()) return std::nullopt;
  // Name and colour are each none when stored as NULL, separately from the whole label being none
  // when the project is missing.
  return ProjectLabel{name_ind == soci::i_ok ? std::optional(name) : std::nullopt,
                      color_ind == soci::i_ok ? std::optional(color) : std::nullopt};
}

}  // namespace chronavel::workspaces
