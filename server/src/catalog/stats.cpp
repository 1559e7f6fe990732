// Time and money figures of the projects and tags of the active workspace. They count the
// finished entries of every member, as the workspace's own figures; a current month is the
// caller's calendar month, and an entry counts in the month in which it starts.
#include <boost/json.hpp>

#include "pipeline/pipeline.hpp"
#include "catalog/routes.hpp"
#include "core/clock.hpp"
#include "core/local_time.hpp"
#include "reports/earnings.hpp"
#include "access/workspace_access.hpp"

namespace chronavel::catalog {

namespace json = boost::json;
using http::PathParams;
using http::Request;
using http::Response;

namespace {

struct Durations {
  long long total = 0, month = 0;
};

struct Month {
  long long start = 0, end = 0;
};

Month current_month(const std::string& time_zone) {
  LocalTime local(time_zone);
  auto now = now_ms();
  return {local.start_of_month(now), local.start_of_next_month(now)};
}

// Every id of `ids_sql` gets zero figures; `sums_sql` adds up (id, seconds) rows, once over all
// time and once over the month (its "{range}" becomes the month's bounds). Two statements beat
// one with a conditional sum: the month's rows are found through the start index.
std::map<std::string, Durations> durations(soci::session& s, const std::string& workspace_id,
                                           const Month& month, const std::string& ids_sql,
                                           const std::string& sums_sql) {
  std::map<std::string, Durations> out;
  std::string id;
  {
    soci::statement st = (s.prepare << ids_sql, soci::into(id), soci::use(workspace_id));
    st.execute();
    while (st.fetch()) out[id];
  }
  const std::string marker = "{range}";
  auto at = sums_sql.find(marker);
  std::string all_sql = sums_sql, month_sql = sums_sql;
  all_sql.replace(at, marker.size(), "");
  month_sql.replace(at, marker.size(), " AND e.start_ms >= :ms AND e.start_ms < :me");
  long long seconds = 0;
  {
    soci::statement st = (s.prepare << all_sql, soci::into(id), soci::into(seconds), soci::use(workspace_id, "w"));
    st.execute();
    while (st.fetch())
      if (auto it = out.find(id); it != out.end()) it->second.total = seconds;
  }
  soci::statement st = (s.prepare << month_sql, soci::into(id), soci::into(seconds), soci::use(workspace_id, "w"),
                        soci::use(month.start, "ms"), soci::use(month.end, "me"));
  st.execute();
  while (st.fetch())
    if (auto it = out.find(id); it != out.end()) it->second.month = seconds;
  return out;
}

// Seconds of an entry: whole seconds, as each entry's own duration is given.
const std::string kSum = "CAST(SUM((e.end_ms - e.start_ms) / 1000) AS BIGINT)";

Response handle_project_stats(Context& c) {
  return c.tx([&](soci::session& s) {
    auto caller = c.caller();
    const auto& w = caller.access.workspace_id;
    auto figures = durations(s, w, current_month(caller.user.time_zone),
                             "SELECT id FROM projects WHERE workspace_id = :w",
                             "SELECT e.project_id, " + kSum +
                                 " FROM time_entries e WHERE e.workspace_id = :w AND e.end_ms IS NOT NULL "
                                 "AND e.project_id IS NOT NULL{range} GROUP BY e.project_id");
    reports::EntryScope scope;
    scope.workspace_id = w;
    scope.time_zone = caller.user.time_zone;
    auto money = reports::earnings(s, scope, reports::GroupBy::project);
    json::object out;
    for (const auto& [id, d] : figures) {
      json::array earned;
      if (auto it = money.find(id); it != money.end())
        for (const auto& amount : it->second)
          earned.push_back({{"currency", amount.currency}, {"total", amount.total}});
      out[id] = {{"totalDuration", d.total}, {"monthDuration", d.month}, {"earnings", std::move(earned)}};
    }
    return Response::json(std::move(out));
  });
}

Response handle_tag_stats(Context& c) {
  return c.tx([&](soci::session& s) {
    auto caller = c.caller();
    auto figures = durations(s, caller.access.workspace_id, current_month(caller.user.time_zone),
                             "SELECT id FROM tags WHERE workspace_id = :w",
                             "SELECT t.tag_id, " + kSum +
                                 " FROM time_entry_tags t JOIN time_entries e ON e.id = t.time_entry_id "
                                 "WHERE e.workspace_id = :w AND e.end_ms IS NOT NULL{range} GROUP BY t.tag_id");
    json::object out;
    for (const auto& [id, d] : figures) out[id] = {{"totalDuration", d.total}, {"monthDuration", d.month}};
    return Response::json(std::move(out));
  });
}

}  // namespace

std::vector<RouteRule> stats_routes() {
  using enum Who;
  constexpr auto header = WorkspaceFrom::header;
  std::vector<RouteRule> rules{
    {{"GET", "/api/projects/stats", member, header, Tx::read}, handle_project_stats},
    {{"GET", "/api/tags/stats", member, header, Tx::read}, handle_tag_stats},
  };
  return rules;
}

}  // namespace chronavel::catalog
