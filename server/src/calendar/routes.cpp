// Planned time blocks and the calendar's month report.
#include "calendar/routes.hpp"

#include <map>

#include <boost/json.hpp>

#include "access/workspace_access.hpp"
#include "calendar/month_report.hpp"
#include "calendar/scheduled_store.hpp"
#include "core/crypto.hpp"
#include "core/errors.hpp"
#include "core/json_body.hpp"
#include "core/local_time.hpp"
#include "http/query_params.hpp"
#include "pipeline/pipeline.hpp"
#include "tracking/changes.hpp"
#include "tracking/entry_store.hpp"
#include "tracking/rounding.hpp"

namespace chronavel::calendar {

namespace json = boost::json;
using http::PathParams;
using http::Request;
using http::Response;

namespace {

// The write body; every field is optional (a resize sends the two times alone).
struct Changes {
  std::optional<std::string> description;
  // If the outer optional is empty the project is unchanged, if the inner one is empty the project
  // is removed, and a value sets that project.
  std::optional<std::optional<std::string>> project_id;
  // A missing start or end keeps the stored time, so moving one edge sends only that time.
  std::optional<Millis> start;
  std::optional<Millis> end;
};

// The same range of instants as time entries (1970 to 2200).
std::optional<Millis> read_instant(const JsonBody& body, const char* key) {
  // A missing key means no change; a key that is present but not a string is rejected.
  if (!body.has(key)) return std::nullopt;
  auto text = body.optional_string(key);
  if (!text) bad_request(std::string(key) + " must be an ISO 8601 date and time with a zone.");
  return chronavel::read_instant(*text, key);
}

Changes read_changes(const JsonBody& body) {
  Changes c;
  // Description and project are read the same way time entries read them.
  auto described = tracking::read_described_fields(body);
  c.description = std::move(described.description);
  c.project_id = std::move(described.project_id);
  c.start = read_instant(body, "startTime");
  c.end = read_instant(body, "endTime");
  return c;
}

void apply(soci::session& s, ScheduledEntry& e, const Changes& c) {
  if (c.description) e.description = *c.description;
  if (c.project_id) {
    if (*c.project_id) {
      // Whenever a write names a project, that project must belong to the plan's workspace.
      auto p = tracking::project_in_workspace(s, e.workspace_id, **c.project_id);
      if (!p) bad_request("That project is not in this workspace.");
      e.project = *p;
    } else {
      e.project.reset();
    }
  }
  if (c.start) e.start_ms = *c.start;
  if (c.end) e.end_ms = *c.end;
  // Checked after merging, so a change to one time is measured against the stored other one. For
  // example, moving only the end to before the stored start is refused.
  if (e.end_ms <= e.start_ms) bad_request("The end of a planned block must be after its start.");
  // Set even when nothing changed; handle_create copies it into created_at.
  e.updated_at = now_ms();
}

void require_planner(const workspaces::Access& access) {
  // Viewers cannot write plans, not even ones they already own.
  if (access.role == workspaces::Role::viewer) forbidden("Viewers cannot plan time in this workspace.");
}

// A plan the caller may change: their own, in a workspace where they may still plan.
ScheduledEntry own_plan(soci::session& s, const account::CurrentUser& user, const std::string& id) {
  const std::string missing = "Planned entry not found.";
  auto e = find_plan(s, id);
  if (!e) not_found(missing);
  // access_to_own gets both refusal texts, and require_planner then turns viewers away.
  require_planner(workspaces::access_to_own(s, user, e->workspace_id, e->user_id, missing,
                                            "You can only change your own planned entries."));
  return *e;
}

Response handle_list(Context& c) {
  const auto& req = c.request;
  return c.tx([&](soci::session& s) {
    auto caller = c.caller();
    auto from = query_instant(req, "from");
    auto to = query_instant(req, "to");
    // Both bounds are required and the range must not be empty, so a list is never open-ended.
    if (!from || !to) bad_request("from and to are required.");
    if (*to <= *from) bad_request("to must be after from.");
    PlanFilter f{caller.access.workspace_id, workspaces::member_filter(s, caller.access.workspace_id, req),
                 *from, *to};
    json::array entries;
    for (const auto& e : list_plans(s, f)) entries.push_back(to_json(e));
    return Response::json(json::object{{"entries", std::move(entries)}});
  });
}

Response handle_create(Context& c) {
  auto changes = read_changes(c.json());
  // Checked before the transaction, so a bad body costs no database work. A new plan needs both
  // times because there is no stored one to fall back on.
  if (!changes.start || !changes.end) bad_request("startTime and endTime are required.");
  auto created = c.tx([&](soci::session& s) {
    auto caller = c.caller();
    ScheduledEntry e;
    e.id = crypto::uuid_v4();
    e.workspace_id = caller.access.workspace_id;
    e.user_id = caller.user.id;
    apply(s, e, changes);
    // On a new plan, created_at and updated_at hold the same instant, both set by apply.
    e.created_at = e.updated_at;
    insert_plan(s, e);
    return e;
  });
  auto answer = to_json(created);
  // The change is announced after the transaction returns, with no before state.
  c.changed({created.workspace_id, "scheduled_entry.created", "scheduled_entry", created.id, nullptr, answer,
             created.user_id});
  return Response::json(std::move(answer), 201);
}

Response handle_update(Context& c) {
  auto changes = read_changes(c.json());
  json::value before;
  auto updated = c.tx([&](soci::session& s) {
    // Read after the lock, so two saves of different fields both stay.
    c.db.lock_row(s, db::Table::scheduled_entries, c.params.at("id"));
    auto e = own_plan(s, c.user, c.params.at("id"));
    before = to_json(e);
    apply(s, e, changes);
    update_plan(s, e);
    return e;
  });
  auto answer = to_json(updated);
  c.changed({updated.workspace_id, "scheduled_entry.updated", "scheduled_entry", updated.id,
             std::move(before), answer, updated.user_id});
  return Response::json(std::move(answer));
}

Response handle_delete(Context& c) {
  c.tx([&](soci::session& s) {
    c.db.lock_row(s, db::Table::scheduled_entries, c.params.at("id"));
    auto e = own_plan(s, c.user, c.params.at("id"));
    delete_plan(s, e.id);
    // Announced inside the transaction, with the plan's last state as before and nothing after.
    c.changed(
        {e.workspace_id, "scheduled_entry.deleted", "scheduled_entry", e.id, to_json(e), nullptr, e.user_id});
  });
  return Response::json(json::object{{"ok", true}});
}

Response handle_month(Context& c) {
  const auto& req = c.request;
  // Both must be present; query_int then holds the year to 1970–9999 and the month to 1–12.
  if (!query_text(req, "year") || !query_text(req, "month")) bad_request("year and month are required.");
  int year = static_cast<int>(query_int(req, "year", 0, 1970, 9999));
  unsigned month = static_cast<unsigned>(query_int(req, "month", 0, 1, 12));
  return c.tx([&](soci::session& s) {
    auto caller = c.caller();
    const auto& w = caller.access.workspace_id;
    auto member = workspaces::member_filter(s, w, req);
    LocalTime local(caller.user.time_zone);
    date::year_month first{date::year{year}, date::month{month}};
    // The month runs from local midnight of its first day to local midnight of the next month's
    // first day, in the caller's time zone. December rolls over to January of the next year.
    Millis from = local.start_of(first / date::day{1});
    Millis to = local.start_of((first + date::months{1}) / date::day{1});
    // Tracked time counts as the reports bill it: each entry rounded by its project's rule.
    auto tracked = blocks_in(s, Blocks::tracked, w, member, from, to);
    auto rounding = tracking::Rounding::of_workspace(s, w);
    for (auto& b : tracked) {
      // The end moves so that end − start equals the rounded length. The start, and so the day the
      // block counts on, stays where it was.
      long long seconds = b.end > b.start ? (b.end - b.start) / 1000 : 0;
      // An empty project id is passed as no project.
      b.end = b.start + (b.project_id.empty() ? rounding.seconds(std::nullopt, seconds)
                                              : rounding.seconds(b.project_id, seconds)) *
                            1000;
    }
    auto days = month_days(tracked, blocks_in(s, Blocks::planned, w, member, from, to), local);

    std::map<std::string, std::pair<std::string, std::string>> projects;  // id -> name, colour
    for (auto& p : tracking::workspace_projects(s, w))
      projects[p.id] = {std::move(p.name), std::move(p.color)};
    auto totals = [&](const std::vector<ProjectTotal>& list) {
      json::array out;
      for (const auto& p : list) {
        // A block with no project, or with a project missing from the workspace list, gets a null
        // name and colour.
        auto it = p.project_id.empty() ? projects.end() : projects.find(p.project_id);
        bool known = it != projects.end();
        out.push_back(json::object{{"name", known ? json::value(it->second.first) : json::value(nullptr)},
                                   {"color", known ? json::value(it->second.second) : json::value(nullptr)},
                                   {"duration", p.seconds}});
      }
      return out;
    };
    json::array out;
    for (const auto& d : days)
      out.push_back(json::object{{"date", d.date},
                                 {"totalDuration", d.tracked_seconds},
                                 {"entryCount", d.tracked_count},
                                 {"scheduledDuration", d.planned_seconds},
                                 {"scheduledCount", d.planned_count},
                                 {"projects", totals(d.tracked_projects)},
                                 {"scheduledProjects", totals(d.planned_projects)}});
    return Response::json(json::object{{"year", year}, {"month", month}, {"days", std::move(out)}});
  });
}

}  // namespace

std::vector<RouteRule> routes() {
  using enum Who;
  constexpr auto header = WorkspaceFrom::header, record = WorkspaceFrom::record;
  // The list and the month report need membership in the header's workspace, and create needs the
  // tracker level. For update and delete, the workspace comes from the plan record.
  std::vector<RouteRule> rules{
      {{"GET", "/api/scheduled-entries", member, header, Tx::read}, handle_list},
      {{"POST", "/api/scheduled-entries", tracker, header, Tx::write}, handle_create},
      // A plan is changed by its owner only, in a workspace where they may plan: checked per plan.
      {{"PUT", "/api/scheduled-entries/:id", signed_in, record, Tx::write}, handle_update},
      {{"DELETE", "/api/scheduled-entries/:id", signed_in, record, Tx::write}, handle_delete},
      {{"GET", "/api/reports/calendar", member, header, Tx::read}, handle_month},
  };
  return rules;
}

}  // namespace chronavel::calendar
