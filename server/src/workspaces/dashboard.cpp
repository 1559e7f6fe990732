/*
 * Builds the team workspace overview: totals for today, this week and this month, per-member
 * figures, the running timers, a thirty-day trend and a per-project breakdown for the month. It
 * reads spans from the earliest of the week, month and trend starts up to the start of tomorrow,
 * all on the caller's local calendar. It rounds each span's end by its project's rule, then groups
 * pointers to those spans by user and by project. Day totals come from tracking::day_totals, and
 * sum_days folds them into the three figures by comparing day keys as strings. Everything runs
 * inside one read transaction, on the route that dashboard_routes registers.
 */
#include <algorithm>
#include <map>
#include <set>

#include <boost/json.hpp>

#include "core/errors.hpp"
#include "core/local_time.hpp"
#include "pipeline/pipeline.hpp"
#include "tracking/day_totals.hpp"
#include "tracking/rounding.hpp"
#include "workspaces/store.hpp"
#include "workspaces/team.hpp"
#include "workspaces/team_store.hpp"

namespace chronavel::workspaces {

namespace json = boost::json;
using http::Response;

namespace {

// The trend covers thirty days: the page draws the last seven against the scale of all of them.
constexpr int kTrendDays = 30;

// Truncates to whole seconds and gives zero when the end is not after the start; a span from 1000
// ms to 3500 ms gives 2.
long long whole_seconds(const Span& sp) {
  return sp.end > sp.start ? (sp.end - sp.start) / 1000 : 0;
}

// Today, this week and this month, summed from the local day totals of the one day rule.
struct Figures {
  // All three hold seconds, even though the JSON names them hoursToday, hoursWeek and hoursMonth.
  long long today = 0, week = 0, month = 0;
};

// The day keys of today and of the first day of the week and of the month, which sum_days compares
// against.
struct Keys {
  std::string today, week, month;
};

// A day counts toward today only on equality, and toward the week or month when its key is at or
// after their start key. Days after today are skipped, so a day inside the month but before the
// week's start adds to month only.
Figures sum_days(const std::vector<tracking::DayTotal>& days, const Keys& k) {
  Figures f;
  for (const auto& d : days) {
    if (d.date > k.today) continue;
    if (d.date == k.today) f.today += d.seconds;
    if (d.date >= k.week) f.week += d.seconds;
    if (d.date >= k.month) f.month += d.seconds;
  }
  return f;
}

// The pointers must stay valid for the call, so the spans vector they point into must not grow or
// be reallocated meanwhile.
std::vector<tracking::DayTotal> days_of(const std::vector<const Span*>& spans, const LocalTime& local) {
  std::vector<std::pair<Millis, Millis>> pairs;
  pairs.reserve(spans.size());
  for (const auto* sp : spans) pairs.emplace_back(sp->start, sp->end);
  return tracking::day_totals(pairs, local);
}

json::value text_or_null(const std::optional<std::string>& text) {
  return text ? json::value(*text) : json::value(nullptr);
}

// Personal workspaces are refused before any transaction is opened.
Response handle_dashboard(Context& c) {
  if (c.access.personal) bad_request("The team overview exists only for team workspaces.");
  return c.tx([&](soci::session& s) {
    const auto& ws = c.access.workspace_id;
    Millis now = c.now();
    LocalTime local(c.user.time_zone);
    auto today = local.date_of(now);
    // The start of the next local day is the exclusive upper bound of the read.
    Millis tomorrow = local.start_of(date::year_month_day{date::sys_days{today} + date::days{1}});
    Millis week = local.start_of_week(now), month = local.start_of_month(now);
    // Steps back kTrendDays - 1 days so that today is included: thirty days in all, with today the
    // last.
    Millis trend = local.start_of(date::year_month_day{date::sys_days{today} - date::days{kTrendDays - 1}});
    Keys keys{format_day_key(today), local.day_key(week), local.day_key(month)};
    std::string trend_key = local.day_key(trend);

    // Only the weeks that the figures cover are read, whatever the length of the history.
    auto spans = spans_between(s, ws, std::min({week, month, trend}), tomorrow, now);
    // Each span counts what its entry bills: rounded by its project's rule, on its own day.
    auto rounding = tracking::Rounding::of_workspace(s, ws);
    // Rewrites each end as start plus billed seconds, so whole_seconds and day_totals later see
    // rounded durations. A span of 2500 ms enters the rounding as 2 seconds.
    for (auto& sp : spans) sp.end = sp.start + rounding.seconds(sp.project_id, whole_seconds(sp)) * 1000;

    std::vector<const Span*> all;
    std::map<std::string, std::vector<const Span*>> by_user;
    struct ProjectSum {
      long long seconds = 0;
      std::set<std::string> users;
    };
    // The key is optional, so spans without a project gather under one empty key and come out with
    // a null projectId.
    std::map<std::optional<std::string>, ProjectSum> by_project;
    for (const auto& sp : spans) {
      all.push_back(&sp);
      by_user[sp.user_id].push_back(&sp);
      // A span that begins before the month's start is left out of the projects, even when it runs
      // into the month.
      if (sp.start >= month) {
        auto& p = by_project[sp.project_id];
        p.seconds += whole_seconds(sp);
        p.users.insert(sp.user_id);
      }
    }

    // Workspace totals use every span read, including spans of users who are no longer members and
    // so get no row below.
    auto days = days_of(all, local);
    auto totals = sum_days(days, keys);
    json::array trends;
    // The read can reach back before the trend start, for instance to the week's start, so days
    // outside the trend window are dropped here.
    for (const auto& d : days)
      if (d.date >= trend_key && d.date <= keys.today)
        trends.push_back(json::object{{"date", d.date}, {"total", d.seconds}});

    // Running timers of the current members.
    std::set<std::string> tracking;
    json::array timers;
    // Records who has a timer running, so that each member row can set activeTimer from the same
    // data.
    for (const auto& running : running_timers(s, ws)) {
      tracking.insert(running.user_id);
      json::object t{{"userId", running.user_id},
                     {"userName", running.user_name.empty() ? running.email : running.user_name},
                     {"startTime", format_iso8601(running.start)}};
      if (running.project_name) t["projectName"] = *running.project_name;
      if (running.project_color) t["projectColor"] = *running.project_color;
      if (!running.description.empty()) t["description"] = running.description;
      timers.push_back(std::move(t));
    }

    json::array members;
    for (const auto& m : members_of(s, ws)) {
      Figures f;
      // A member without spans keeps zeros. Each member's days are computed from that member's
      // spans alone, not sliced from the workspace totals.
      if (auto it = by_user.find(m.id); it != by_user.end()) f = sum_days(days_of(it->second, local), keys);
      members.push_back(json::object{{"userId", m.id},
                                     {"name", m.name.empty() ? m.email : m.name},
                                     {"hoursToday", f.today},
                                     {"hoursWeek", f.week},
                                     {"hoursMonth", f.month},
                                     {"activeTimer", tracking.contains(m.id)}});
    }

    json::array projects;
    {
      std::vector<std::pair<std::optional<std::string>, ProjectSum>> ordered(by_project.begin(),
                                                                             by_project.end());
      // Sorts by seconds, highest first. Ties keep map order: the empty project key first, since
      // an empty optional sorts before any string, then ids ascending.
      std::stable_sort(ordered.begin(), ordered.end(),
                       [](const auto& a, const auto& b) { return a.second.seconds > b.second.seconds; });
      for (const auto& [id, sum] : ordered) {
        json::object p{{"projectId", nullptr},
                       {"projectName", nullptr},
                       {"projectColor", nullptr},
                       {"memberCount", sum.users.size()},
                       {"total", sum.seconds}};
        if (id) {
          p["projectId"] = *id;
          // Without a label, projectName and projectColor stay null while projectId is still set.
          if (auto label = project_label(s, *id)) {
            p["projectName"] = text_or_null(label->name);
            p["projectColor"] = text_or_null(label->color);
          }
        }
        projects.push_back(std::move(p));
      }
    }

    return Response::json(json::object{{"hoursToday", totals.today},
                                       {"hoursWeek", totals.week},
                                       {"hoursMonth", totals.month},
                                       {"memberBreakdown", std::move(members)},
                                       {"activeTimers", std::move(timers)},
                                       {"dailyTrends", std::move(trends)},
                                       {"projectBreakdown", std::move(projects)}});
  });
}

}  // namespace

// GET for any member; the workspace comes from the path and the handler runs in a read
// transaction.
std::vector<RouteRule> dashboard_routes(State&) {
  return {{{"GET", "/api/workspaces/:id/dashboard", Who::member, WorkspaceFrom::path, Tx::read},
           handle_dashboard}};
}

}  // namespace chronavel::workspaces
