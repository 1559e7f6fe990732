// The dashboard's summary, hour goals with their progress, and the streak of tracked days.
#include "goals/routes.hpp"

#include <algorithm>
#include <map>

#include <boost/json.hpp>

#include "access/workspace_access.hpp"
#include "core/crypto.hpp"
#include "core/errors.hpp"
#include "core/json_body.hpp"
#include "goals/figures.hpp"
#include "goals/store.hpp"
#include "goals/summary.hpp"
#include "http/query_params.hpp"
#include "pipeline/pipeline.hpp"
#include "reports/detailed.hpp"
#include "reports/earnings.hpp"
#include "tracking/entry_store.hpp"

namespace chronavel::goals {

namespace json = boost::json;
using http::Response;

namespace {

// These are the upper bounds for a goal's target: a daily goal may ask for at most 86400 seconds
// and a weekly one for at most 604800.
constexpr long long kDaySeconds = 24 * 3600, kWeekSeconds = 7 * kDaySeconds;

json::value text_or_null(const std::optional<std::string>& v) {
  return v ? json::value(*v) : json::value(nullptr);
}

// billable is written as true or null, never false. Project and tag names and colours are added
// only when the goal has that id.
json::object goal_json(const Goal& g) {
  json::object o{{"id", g.id},
                 {"type", g.type},
                 {"targetSeconds", g.target_seconds},
                 {"active", g.active},
                 {"projectId", text_or_null(g.project_id)},
                 {"tagId", text_or_null(g.tag_id)},
                 {"billable", g.billable ? json::value(true) : json::value(nullptr)}};
  if (g.project_id) {
    o["projectName"] = g.project_name;
    o["projectColor"] = g.project_color;
  }
  if (g.tag_id) {
    o["tagName"] = g.tag_name;
    o["tagColor"] = g.tag_color;
  }
  return o;
}

// The caller's active goals with the seconds counted so far in each one's current period.
json::array progress_json(soci::session& s, const std::string& workspace_id, const std::string& user_id,
                          const Periods& p, Millis now) {
  // All goals are read, inactive ones included, and the inactive ones are skipped below.
  auto goals = goals_of(s, workspace_id, user_id);
  json::array out;
  // With no goals, no entries are read at all.
  if (goals.empty()) return out;
  // One read spans from the earlier start to the later end of the day and the week, so both daily
  // and weekly goals find their entries in it.
  auto entries = reports::entries_starting_in(s, workspace_id, user_id, std::min(p.day_start, p.week_start),
                                              std::max(p.day_end, p.week_end));
  for (const auto& g : goals) {
    if (!g.active) continue;
    auto o = goal_json(g);
    o["currentSeconds"] = goal_seconds(g, entries, p, now);
    out.push_back(std::move(o));
  }
  return out;
}

json::object streak_json(const Streak& st) {
  return {{"streak", st.current}, {"longestStreak", st.longest}, {"isNewPersonalBest", st.new_personal_best}};
}

// Lists every goal, inactive ones too, without progress.
Response handle_list(Context& c) {
  return c.tx([&](soci::session& s) {
    json::array out;
    for (const auto& g : goals_of(s, c.access.workspace_id, c.user.id)) out.push_back(goal_json(g));
    return Response::json(std::move(out));
  });
}

Response handle_save(Context& c) {
  const auto& body = c.json();
  auto type = body.optional_string("type");
  // Only the two types that periods_at and goal_seconds handle are accepted.
  if (!type || (*type != "daily" && *type != "weekly")) bad_request("type must be \"daily\" or \"weekly\".");
  const auto* target_value = body.object().if_contains("targetSeconds");
  // is_int64 turns away fractions such as 3600.5, and strings too.
  if (!target_value || !target_value->is_int64())
    bad_request("targetSeconds must be a whole number of seconds.");
  long long target = target_value->as_int64();
  long long limit = *type == "daily" ? kDaySeconds : kWeekSeconds;
  // Example: a weekly target of 604800 passes, while 604801 or 0 is refused.
  if (target <= 0 || target > limit)
    bad_request("targetSeconds must be above 0 and at most " + std::to_string(limit) + " for a " + *type +
                " goal.");
  // A missing key and an explicit null both leave the id unset, and an empty string is unset just
  // below.
  auto project = body.nullable_string("projectId").value_or(std::nullopt);
  auto tag = body.nullable_string("tagId").value_or(std::nullopt);
  bool billable = body.optional_bool("billable").value_or(false);
  if (project && project->empty()) project.reset();
  if (tag && tag->empty()) tag.reset();
  // A goal narrows to at most one of project, tag or billable, so combinations are refused.
  if ((project && tag) || (billable && (project || tag)))
    bad_request("A goal counts all time, billable time, one project or one tag.");
  // The scope string is the store's uniqueness key: one goal per owner, workspace, type and scope.
  // Saving a daily goal for project p twice therefore updates it rather than adding a second one.
  std::string scope = project ? "project:" + *project : tag ? "tag:" + *tag : billable ? "billable" : "";

  return c.tx([&](soci::session& s) {
    const auto& ws = c.access.workspace_id;
    // Ids are checked against the workspace inside the transaction, before anything is written.
    if (project && !tracking::project_in_workspace(s, ws, *project))
      bad_request("That project is not in this workspace.");
    if (tag && !tracking::tag_in_workspace(s, ws, *tag)) bad_request("That tag is not in this workspace.");
    // A save replaces the goal of the same type and scope, which is the one it changes.
    json::value before;
    // The matching goal, if there is one, is captured before saving so the change record can tell
    // created from updated and carry the old values.
    for (const auto& g : goals_of(s, ws, c.user.id))
      if (g.type == *type && g.project_id == project && g.tag_id == tag && g.billable == billable)
        before = goal_json(g);
    auto saved_id = save_goal(s, ws, c.user.id, {*type, target, project, tag, billable, scope}, now_ms());
    // The goal is read again after saving so the answer holds the joined project or tag name and
    // colour.
    for (const auto& g : goals_of(s, ws, c.user.id))
      if (g.id == saved_id) {
        auto answer = goal_json(g);
        c.changed({ws, before.is_null() ? "goal.created" : "goal.updated", "goal", g.id, std::move(before),
                   answer, c.user.id});
        return Response::json(std::move(answer));
      }
    throw std::runtime_error("saved goal not found");
  });
}

Response handle_delete(Context& c) {
  c.tx([&](soci::session& s) {
    // The id comes from the :id path segment.
    const auto& id = c.params.at("id");
    json::value before;
    // The goal is read before deletion so the change record keeps what was removed.
    for (const auto& g : goals_of(s, c.access.workspace_id, c.user.id))
      if (g.id == id) before = goal_json(g);
    // delete_goal removes only a goal the caller owns in this workspace, so any other id reads as
    // not found.
    if (!delete_goal(s, c.access.workspace_id, c.user.id, id)) not_found("No such goal.");
    c.changed({c.access.workspace_id, "goal.deleted", "goal", id, std::move(before), nullptr, c.user.id});
  });
  // The answer is built after the transaction has run.
  return Response::json(json::object{{"ok", true}});
}

Response handle_progress(Context& c) {
  return c.tx([&](soci::session& s) {
    // Progress uses the caller's own time zone for the day and week bounds.
    return Response::json(progress_of(s, c.access.workspace_id, c.user.id, c.user.time_zone, now_ms()));
  });
}

Response handle_streak(Context& c) {
  return c.tx([&](soci::session& s) {
    // The streak here is always the caller's own.
    return Response::json(
        streak_json(streak_of(s, c.access.workspace_id, c.user.id, LocalTime(c.user.time_zone), now_ms())));
  });
}

json::array day_totals_json(const std::map<std::string, long long>& days) {
  json::array out;
  // std::map keeps the days sorted by key.
  for (const auto& [date, total] : days) out.push_back(json::object{{"date", date}, {"total", total}});
  return out;
}

Response handle_summary(Context& c) {
  return c.tx([&](soci::session& s) {
    // member_filter reads from the request which member to show. summary_of treats an empty result
    // as every member.
    auto member = workspaces::member_filter(s, c.access.workspace_id, c.request);
    auto clients = reports::read_client_filter(s, c.access.workspace_id, query_text(c.request, "clientId"));
    return Response::json(summary_of(s, c.access.workspace_id, member, c.user.id, c.user.time_zone, now_ms(),
                                     clients.client_ids));
  });
}

}  // namespace

json::object summary_of(soci::session& s, const std::string& ws, const std::optional<std::string>& member,
                        const std::string& user_id, const std::string& time_zone, Millis now,
                        const std::vector<std::string>& client_ids) {
  LocalTime local(time_zone);
  auto p = periods_at(local, now);
  // The week may begin in the previous month or end in the next: one read covers both.
  Millis from = std::min(p.week_start, p.month_start), to = std::max(p.week_end, p.month_end);
  // Entries are chosen by their start instant, as every figure below is.
  auto entries = reports::entries_starting_in(s, ws, member, from, to);
  auto client_of = reports::project_clients(s, ws);
  reports::ClientFilter clients{client_ids};
  // When client ids are given, entries whose project's client fails the filter are dropped.
  // Entries without a project are tested with no project id.
  if (!client_ids.empty())
    std::erase_if(entries, [&](const tracking::TimeEntry& e) {
      return !reports::passes(clients, e.project ? std::optional(e.project->id) : std::nullopt, client_of);
    });
  // The figures bill as the reports do: each entry rounded by its rule. Goals count tracked time.
  auto rounding = tracking::Rounding::of_workspace(s, ws);

  long long today = 0, week = 0, month = 0, b_today = 0, b_week = 0, b_month = 0;
  std::vector<tracking::TimeEntry> month_entries, week_entries;
  std::map<std::string, long long> daily, billable_daily;
  for (const auto& e : entries) {
    // Every figure is rounded by the workspace rule, and paid repeats it only for billable
    // entries.
    long long sec = reports::counted_seconds(e, now, &rounding);
    long long paid = e.billable ? sec : 0;
    // Day, week and month membership are tested separately, because the week can cross the month's
    // start or end and an entry may land in any mix of them.
    bool in_day = e.start_ms >= p.day_start && e.start_ms < p.day_end;
    bool in_week = e.start_ms >= p.week_start && e.start_ms < p.week_end;
    bool in_month = e.start_ms >= p.month_start && e.start_ms < p.month_end;
    if (in_day) today += sec, b_today += paid;
    if (in_week) week += sec, b_week += paid, week_entries.push_back(e);
    if (in_month) month += sec, b_month += paid, month_entries.push_back(e);
    // The daily totals cover every day of the week and of the month, keyed by the local date of
    // each entry's start.
    if (in_week || in_month) {
      auto key = local.day_key(e.start_ms);
      daily[key] += sec;
      billable_daily[key] += paid;
    }
  }
  // Project totals come from the month, and the per-day project and tag splits come from the week.
  auto month_figures = reports::figures_of(month_entries, local, now, &rounding);
  auto week_figures = reports::figures_of(week_entries, local, now, &rounding);

  json::array project_hours, by_day_project, by_day_tag, earnings_month;
  // A group with no id is time without a project, so its name and colour go out as null.
  for (const auto& g : month_figures.by_project)
    project_hours.push_back(json::object{{"projectId", text_or_null(g.id)},
                                         {"projectName", g.id ? json::value(g.name) : json::value(nullptr)},
                                         {"projectColor", g.id ? json::value(g.color) : json::value(nullptr)},
                                         {"total", g.seconds}});
  for (const auto& d : week_figures.by_day_by_project)
    by_day_project.push_back(
        json::object{{"date", d.date},
                     {"projectId", text_or_null(d.group.id)},
                     {"projectName", d.group.id ? json::value(d.group.name) : json::value(nullptr)},
                     {"projectColor", d.group.id ? json::value(d.group.color) : json::value(nullptr)},
                     {"totalDuration", d.group.seconds}});
  for (const auto& d : week_figures.by_day_by_tag)
    by_day_tag.push_back(json::object{{"date", d.date},
                                      {"tagId", *d.group.id},
                                      {"tagName", d.group.name},
                                      {"tagColor", d.group.color},
                                      {"totalDuration", d.group.seconds}});
  json::array client_hours;
  // Clients are grouped from the month's project totals, and time whose group has no client id is
  // labelled No client.
  for (const auto& g : reports::by_client(month_figures.by_project, client_of))
    client_hours.push_back(json::object{
        {"clientId", text_or_null(g.id)}, {"clientName", g.id ? g.name : "No client"}, {"total", g.seconds}});
  // Earnings are read separately for the month, with the same member and client filters.
  reports::EntryScope scope{ws, member, p.month_start, p.month_end, time_zone};
  for (const auto& a : reports::filtered_earnings(s, scope, clients, client_of))
    earnings_month.push_back(json::object{{"currency", a.currency}, {"total", a.total}});

  // When no member is chosen, the streak shown is the caller's own.
  auto st = streak_of(s, ws, member.value_or(user_id), local, now);
  json::object out{{"hoursToday", today},
                   {"hoursWeek", week},
                   {"hoursMonth", month},
                   {"billableToday", b_today},
                   {"billableWeek", b_week},
                   {"billableMonth", b_month},
                   {"earningsMonth", std::move(earnings_month)},
                   {"dailyHours", day_totals_json(daily)},
                   {"billableDailyHours", day_totals_json(billable_daily)},
                   {"byDayByProject", std::move(by_day_project)},
                   {"byDayByTag", std::move(by_day_tag)},
                   {"projectHours", std::move(project_hours)},
                   {"clientHours", std::move(client_hours)},
                   {"goals", progress_json(s, ws, user_id, p, now)}};
  // The streak fields are merged into the top level of the answer rather than nested.
  for (auto& [k, v] : streak_json(st)) out[k] = v;
  return out;
}

json::array progress_of(soci::session& s, const std::string& workspace_id, const std::string& user_id,
                        const std::string& time_zone, Millis now) {
  // Computes the period bounds in the given zone and hands them to progress_json.
  return progress_json(s, workspace_id, user_id, periods_at(LocalTime(time_zone), now), now);
}

// Every route needs a workspace member, with the workspace taken from a request header. Reads run
// in read transactions, while saves and deletes run in write ones.
std::vector<RouteRule> routes() {
  using enum Who;
  constexpr auto header = WorkspaceFrom::header;
  std::vector<RouteRule> rules{
      {{"GET", "/api/reports/summary", member, header, Tx::read}, handle_summary},
      {{"GET", "/api/goals", member, header, Tx::read}, handle_list},
      {{"POST", "/api/goals", member, header, Tx::write}, handle_save},
      {{"DELETE", "/api/goals/:id", member, header, Tx::write}, handle_delete},
      {{"GET", "/api/goals/progress", member, header, Tx::read}, handle_progress},
      {{"GET", "/api/streak/current", member, header, Tx::read}, handle_streak},
  };
  return rules;
}

}  // namespace chronavel::goals
