// Time and money figures of the projects and tags of the active workspace. They count the
// finished entries of every member, as the workspace's own figures; a current month is the
// caller's calendar month, and an entry counts in the month in which it starts.
#include <boost/json.hpp>

#include "access/workspace_access.hpp"
#include "catalog/budgets.hpp"
#include "catalog/routes.hpp"
#include "catalog/store.hpp"
#include "core/clock.hpp"
#include "core/local_time.hpp"
#include "pipeline/pipeline.hpp"
#include "reports/earnings.hpp"

namespace chronavel::catalog {

namespace json = boost::json;
using http::Response;

namespace {

// A half-open range in milliseconds: the start is included and the end is excluded.
struct Month {
  long long start = 0, end = 0;
};

// Both bounds come from the caller's time zone at the current moment, so the month depends on who
// asks.
Month current_month(const std::string& time_zone) {
  LocalTime local(time_zone);
  auto now = now_ms();
  return {local.start_of_month(now), local.start_of_next_month(now)};
}

// Answers one object per project of the workspace, keyed by id: total and month seconds, earnings
// per currency, and budget usage or null.
Response handle_project_stats(Context& c) {
  return c.tx([&](soci::session& s) {
    auto caller = c.caller();
    const auto& w = caller.access.workspace_id;
    auto month = current_month(caller.user.time_zone);
    auto figures = named_durations(s, Named::project, w, month.start, month.end);
    reports::EntryScope scope;
    scope.workspace_id = w;
    scope.time_zone = caller.user.time_zone;
    auto money = reports::earnings(s, scope, reports::GroupBy::project);
    auto usages = budget_usages(s, w, c.now());
    json::object out;
    // named_durations lists every project of the workspace, including those without entries, and
    // only those ids appear. Earnings or budget usages under any other id are dropped.
    for (const auto& [id, d] : figures) {
      json::array earned;
      // A project billed in several currencies gets one entry per currency, and one with no
      // earnings gets an empty array.
      if (auto it = money.find(id); it != money.end())
        for (const auto& amount : it->second)
          earned.push_back({{"currency", amount.currency}, {"total", amount.total}});
      auto usage = usages.find(id);
      out[id] = {{"totalDuration", d.total},
                 {"monthDuration", d.month},
                 {"earnings", std::move(earned)},
                 {"budgetUsage",
                  usage == usages.end() ? json::value(nullptr) : json::value(usage_json(usage->second))}};
    }
    return Response::json(std::move(out));
  });
}

// Tags get durations only, with no earnings or budgets.
Response handle_tag_stats(Context& c) {
  return c.tx([&](soci::session& s) {
    auto caller = c.caller();
    auto month = current_month(caller.user.time_zone);
    auto figures = named_durations(s, Named::tag, caller.access.workspace_id, month.start, month.end);
    json::object out;
    for (const auto& [id, d] : figures) out[id] = {{"totalDuration", d.total}, {"monthDuration", d.month}};
    return Response::json(std::move(out));
  });
}

}  // namespace

// Both routes are read-only for members, with the active workspace taken from the header.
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
