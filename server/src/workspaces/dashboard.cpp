#include <algorithm>
#include <map>
#include <set>

#include <boost/json.hpp>

#include "pipeline/pipeline.hpp"
#include "core/errors.hpp"
#include "core/local_time.hpp"
#include "tracking/day_totals.hpp"
#include "workspaces/team.hpp"

namespace chronavel::workspaces {

namespace json = boost::json;
using http::Response;

namespace {

// The trend covers thirty days: the page draws the last seven against the scale of all of them.
constexpr int kTrendDays = 30;

struct Span {
  std::string user_id;
  std::optional<std::string> project_id;
  Millis start = 0, end = 0;
};

// Entries of the workspace that start in [from, to), by start; a running one ends now.
std::vector<Span> spans_between(soci::session& s, const std::string& workspace_id, Millis from, Millis to, Millis now) {
  constexpr std::size_t kBatch = 1000;
  std::vector<std::string> users(kBatch), projects(kBatch);
  std::vector<soci::indicator> project_ind(kBatch), end_ind(kBatch);
  std::vector<long long> starts(kBatch), ends(kBatch);
  long long lo = from, hi = to;
  soci::statement st = (s.prepare << "SELECT user_id, project_id, start_ms, end_ms FROM time_entries "
                                     "WHERE workspace_id = :w AND start_ms >= :f AND start_ms < :t ORDER BY start_ms",
                        soci::into(users), soci::into(projects, project_ind), soci::into(starts),
                        soci::into(ends, end_ind), soci::use(workspace_id), soci::use(lo), soci::use(hi));
  std::vector<Span> out;
  st.execute();
  while (st.fetch()) {
    for (std::size_t i = 0; i < users.size(); ++i) {
      Span sp{users[i], std::nullopt, starts[i], end_ind[i] == soci::i_ok ? ends[i] : std::max<long long>(now, starts[i])};
      if (project_ind[i] == soci::i_ok) sp.project_id = projects[i];
      out.push_back(std::move(sp));
    }
    for (auto* v : {&users, &projects}) v->resize(kBatch);
    for (auto* v : {&project_ind, &end_ind}) v->resize(kBatch);
    for (auto* v : {&starts, &ends}) v->resize(kBatch);
  }
  return out;
}

long long whole_seconds(const Span& sp) { return sp.end > sp.start ? (sp.end - sp.start) / 1000 : 0; }

// Today, this week and this month, summed from the local day totals of the one day rule.
struct Figures {
  long long today = 0, week = 0, month = 0;
};

struct Keys {
  std::string today, week, month;
};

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

std::vector<tracking::DayTotal> days_of(const std::vector<const Span*>& spans, const LocalTime& local) {
  std::vector<std::pair<Millis, Millis>> pairs;
  pairs.reserve(spans.size());
  for (const auto* sp : spans) pairs.emplace_back(sp->start, sp->end);
  return tracking::day_totals(pairs, local);
}

json::value text_or_null(const std::string& text, soci::indicator ind) {
  return ind == soci::i_ok ? json::value(text) : json::value(nullptr);
}

Response handle_dashboard(Context& c) {
  if (c.access.personal) bad_request("The team overview exists only for team workspaces.");
  return c.tx([&](soci::session& s) {
    const auto& ws = c.access.workspace_id;
    Millis now = c.now();
    LocalTime local(c.user.time_zone);
    auto today = local.date_of(now);
    Millis tomorrow = local.start_of(date::year_month_day{date::sys_days{today} + date::days{1}});
    Millis week = local.start_of_week(now), month = local.start_of_month(now);
    Millis trend = local.start_of(date::year_month_day{date::sys_days{today} - date::days{kTrendDays - 1}});
    Keys keys{format_day_key(today), local.day_key(week), local.day_key(month)};
    std::string trend_key = local.day_key(trend);

    // Only the weeks that the figures cover are read, whatever the length of the history.
    auto spans = spans_between(s, ws, std::min({week, month, trend}), tomorrow, now);

    std::vector<const Span*> all;
    std::map<std::string, std::vector<const Span*>> by_user;
    struct ProjectSum {
      long long seconds = 0;
      std::set<std::string> users;
    };
    std::map<std::optional<std::string>, ProjectSum> by_project;
    for (const auto& sp : spans) {
      all.push_back(&sp);
      by_user[sp.user_id].push_back(&sp);
      if (sp.start >= month) {
        auto& p = by_project[sp.project_id];
        p.seconds += whole_seconds(sp);
        p.users.insert(sp.user_id);
      }
    }

    auto days = days_of(all, local);
    auto totals = sum_days(days, keys);
    json::array trends;
    for (const auto& d : days)
      if (d.date >= trend_key && d.date <= keys.today) trends.push_back(json::object{{"date", d.date}, {"total", d.seconds}});

    // Running timers of the current members. The entry's workspace is compared here, not in
    // the query: named there, it would steer the database to the members' whole histories
    // instead of the one-running-entry-per-user index.
    std::set<std::string> tracking;
    json::array timers;
    {
      std::string user_id, user_name, email, project_name, project_color, description, entry_ws;
      soci::indicator pn_ind = soci::i_null, pc_ind = soci::i_null;
      long long start = 0;
      soci::statement st =
          (s.prepare << "SELECT e.user_id, u.name, u.email, p.name, p.color, e.description, e.start_ms, e.workspace_id "
                        "FROM workspace_members m JOIN users u ON u.id = m.user_id "
                        "JOIN time_entries e ON e.user_id = m.user_id AND e.end_ms IS NULL "
                        "LEFT JOIN projects p ON p.id = e.project_id "
                        "WHERE m.workspace_id = :w ORDER BY e.start_ms, e.user_id",
           soci::into(user_id), soci::into(user_name), soci::into(email), soci::into(project_name, pn_ind),
           soci::into(project_color, pc_ind), soci::into(description), soci::into(start), soci::into(entry_ws),
           soci::use(ws));
      st.execute();
      while (st.fetch()) {
        if (entry_ws != ws) continue;
        tracking.insert(user_id);
        json::object t{{"userId", user_id},
                       {"userName", user_name.empty() ? email : user_name},
                       {"startTime", format_iso8601(start)}};
        if (pn_ind == soci::i_ok) t["projectName"] = project_name;
        if (pc_ind == soci::i_ok) t["projectColor"] = project_color;
        if (!description.empty()) t["description"] = description;
        timers.push_back(std::move(t));
      }
    }

    json::array members;
    {
      std::string user_id, name, email;
      soci::statement st = (s.prepare << "SELECT u.id, u.name, u.email FROM workspace_members m "
                                         "JOIN users u ON u.id = m.user_id WHERE m.workspace_id = :w "
                                         "ORDER BY u.name, u.id",
                            soci::into(user_id), soci::into(name), soci::into(email), soci::use(ws));
      st.execute();
      while (st.fetch()) {
        Figures f;
        if (auto it = by_user.find(user_id); it != by_user.end()) f = sum_days(days_of(it->second, local), keys);
        members.push_back(json::object{{"userId", user_id},
                                       {"name", name.empty() ? email : name},
                                       {"hoursToday", f.today},
                                       {"hoursWeek", f.week},
                                       {"hoursMonth", f.month},
                                       {"activeTimer", tracking.contains(user_id)}});
      }
    }

    json::array projects;
    {
      std::vector<std::pair<std::optional<std::string>, ProjectSum>> ordered(by_project.begin(), by_project.end());
      std::stable_sort(ordered.begin(), ordered.end(),
                       [](const auto& a, const auto& b) { return a.second.seconds > b.second.seconds; });
      for (const auto& [id, sum] : ordered) {
        json::object p{{"projectId", nullptr},
                       {"projectName", nullptr},
                       {"projectColor", nullptr},
                       {"memberCount", sum.users.size()},
                       {"total", sum.seconds}};
        if (id) {
          std::string name, color;
          soci::indicator name_ind = soci::i_null, color_ind = soci::i_null;
          s << "SELECT name, color FROM projects WHERE id = :id", soci::into(name, name_ind),
              soci::into(color, color_ind), soci::use(*id);
          p["projectId"] = *id;
          if (s.got_data()) {
            p["projectName"] = text_or_null(name, name_ind);
            p["projectColor"] = text_or_null(color, color_ind);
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

std::vector<RouteRule> dashboard_routes(State&) {
  return {{{"GET", "/api/workspaces/:id/dashboard", Who::member, WorkspaceFrom::path, Tx::read}, handle_dashboard}};
}

}  // namespace chronavel::workspaces
