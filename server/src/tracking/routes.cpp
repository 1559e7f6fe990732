// Time entries: the list of a workspace's entries, and the owner's creates, edits and deletes.
#include "tracking/routes.hpp"

#include <boost/json.hpp>

#include "access/workspace_access.hpp"
#include "core/crypto.hpp"
#include "core/errors.hpp"
#include "core/json_body.hpp"
#include "http/query_params.hpp"
#include "pipeline/pipeline.hpp"
#include "tracking/changes.hpp"
#include "tracking/count_cache.hpp"
#include "tracking/entry_store.hpp"
#include "tracking/events.hpp"
#include "tracking/handlers.hpp"
#include "tracking/import.hpp"

namespace chronavel::tracking {

namespace json = boost::json;
using http::PathParams;
using http::Request;
using http::Response;

namespace {

// The version a change was made against (the entry's updatedAt as the client last saw it, to
// the millisecond), sent by a client that wants to be told rather than overwrite a newer one
// (a change queued while offline). Without it the change applies as before.
std::optional<Millis> expected_version(const std::optional<JsonBody>& body) {
  if (!body) return std::nullopt;
  auto v = body->nullable_string("expectedUpdatedAt");
  if (!v || !*v) return std::nullopt;
  return read_instant(**v, "expectedUpdatedAt");
}

bool changed_since(const TimeEntry& e, const std::optional<Millis>& expected) {
  return expected && e.updated_at != *expected;
}

// 409 with the entry as it is now, so the client can show both versions.
Response version_conflict(const TimeEntry& current) {
  return Response::json(
      json::object{{"statusCode", 409},
                   {"statusMessage", "This time entry was changed elsewhere since your change was made."},
                   {"current", to_json(current)}},
      409);
}

// Filter ids go into cache keys and queries: only id-shaped values are accepted.
std::optional<std::string> query_id(const Request& req, const char* name) {
  auto v = query_text(req, name);
  if (v && !uuid_shaped(*v)) bad_request(std::string(name) + " must be an id.");
  return v;
}

EntryFilter filter_from(soci::session& s, const Request& req, const workspaces::Caller& caller) {
  EntryFilter f;
  f.workspace_id = caller.access.workspace_id;
  query_id(req, "memberId");
  f.user_id = workspaces::member_filter(s, f.workspace_id, req);
  f.project_id = query_id(req, "projectId");
  f.tag_id = query_id(req, "tagId");
  f.from = query_instant(req, "from");
  f.to = query_instant(req, "to");
  return f;
}

std::string count_key(const EntryFilter& f) {
  auto part = [](const std::optional<std::string>& v) { return v ? *v : std::string("-"); };
  auto instant = [](const std::optional<Millis>& v) { return v ? std::to_string(*v) : std::string("-"); };
  return f.workspace_id + '|' + part(f.user_id) + '|' + part(f.project_id) + '|' + part(f.tag_id) + '|' +
         instant(f.from) + '|' + instant(f.to);
}

Response handle_list(State& svc, Context& c) {
  const auto& req = c.request;
  return c.tx([&](soci::session& s) {
    auto caller = c.caller();
    auto filter = filter_from(s, req, caller);
    long long limit = query_int(req, "limit", 50, 1, 10000);
    long long offset = query_int(req, "offset", 0, 0, 1'000'000'000);
    json::array entries;
    for (const auto& e : list_entries(s, filter, limit, offset)) entries.push_back(to_json(e));
    // Counting a long history is the slow part of a page; the count only changes when the
    // workspace's entries do, so it is kept per filter and entries version.
    long long version = entries_version(s, filter.workspace_id);
    std::string key = count_key(filter);
    auto total = svc.entry_counts.find(key, version);
    if (!total) {
      total = count_entries(s, filter);
      svc.entry_counts.put(key, version, *total);
    }
    return Response::json(json::object{{"entries", std::move(entries)}, {"total", *total}});
  });
}

Response handle_create(State& svc, Context& ctx) {
  auto changes = read_changes(ctx.json());
  if (!changes.start) bad_request("startTime is required.");
  bool closed = false;
  auto created = with_running_guard([&] {
    return ctx.tx([&](soci::session& s) {
      auto caller = ctx.caller();
      lock_user(svc.db, s, caller.user.id);
      closed = check_period(period_lock(svc, s, caller.access.workspace_id, caller.user.id),
                            caller.access.role, {*changes.start});
      TimeEntry e;
      e.id = crypto::uuid_v4();
      e.workspace_id = caller.access.workspace_id;
      e.user_id = caller.user.id;
      // A create without endTime starts a running entry.
      Changes c = changes;
      if (!c.end) c.end = std::optional<Millis>{};
      check_booking(svc, caller, s, c.project_id.value_or(std::nullopt));
      apply_and_save(s, e, c, true);
      return e;
    });
  });
  ctx.announce(EntryChanged{created.workspace_id, created.id, ctx.user.time_zone, created.running(),
                            !created.links.empty(), closed});
  auto answer = to_json(created);
  ctx.changed(entry_change("created", created, nullptr, answer, closed));
  return Response::json(std::move(answer), 201);
}

Response handle_update(State& svc, Context& c) {
  const auto& params = c.params;
  auto changes = read_changes(c.json());
  auto expected = expected_version(c.body);
  bool stale = false, closed = false;
  json::value before;
  auto updated = with_running_guard([&] {
    return c.tx([&](soci::session& s) {
      const auto& user = c.user;
      lock_user(svc.db, s, user.id);
      svc.db.lock_row(s, db::Table::time_entries, params.at("id"));
      workspaces::Role role{};
      auto e = own_entry(s, user, params.at("id"), &role);
      stale = changed_since(e, expected);
      if (stale) return e;
      before = to_json(e);
      closed = check_period(period_lock(svc, s, e.workspace_id, e.user_id), role,
                            {e.start_ms, changes.start.value_or(e.start_ms)});
      apply_and_save(s, e, changes, false);
      return e;
    });
  });
  if (stale) return version_conflict(updated);
  c.announce(EntryChanged{updated.workspace_id, updated.id, c.user.time_zone, updated.running(),
                          !updated.links.empty(), closed});
  auto answer = to_json(updated);
  c.changed(entry_change("updated", updated, std::move(before), answer, closed));
  return Response::json(std::move(answer));
}

Response handle_delete(State& svc, Context& c) {
  const auto& params = c.params;
  auto expected = expected_version(c.body);
  std::optional<TimeEntry> stale;
  c.tx([&](soci::session& s) {
    const auto& user = c.user;
    lock_user(svc.db, s, user.id);
    svc.db.lock_row(s, db::Table::time_entries, params.at("id"));
    workspaces::Role role{};
    auto e = own_entry(s, user, params.at("id"), &role);
    stale.reset();
    if (changed_since(e, expected)) {
      stale = e;
      return;
    }
    bool closed = check_period(period_lock(svc, s, e.workspace_id, e.user_id), role, {e.start_ms});
    delete_entry(s, e);
    entries_changed(s, e.workspace_id);
    c.announce(EntryDeleted{e.workspace_id, e.id, closed});
    c.changed(entry_change("deleted", e, to_json(e), nullptr, closed));
  });
  if (stale) return version_conflict(*stale);
  return Response::json(json::object{{"ok", true}});
}

}  // namespace

std::vector<RouteRule> routes(State& svc) {
  using enum Who;
  constexpr auto header = WorkspaceFrom::header, none = WorkspaceFrom::none;
  std::vector<RouteRule> rules{
      {{"GET", "/api/time-entries", member, header, Tx::read}, with(svc, handle_list)},
      {{"POST", "/api/time-entries", tracker, header, Tx::write}, with(svc, handle_create)},
      // The running entry is the user's, wherever it runs: no workspace needed.
      {{"GET", "/api/time-entries/current", signed_in, none, Tx::read}, handle_current},
      {{"POST", "/api/time-entries/start", tracker, header, Tx::write}, with(svc, handle_start)},
      {{"POST", "/api/time-entries/stop", signed_in, none, Tx::write}, with(svc, handle_stop)},
      {{"GET", "/api/time-entries/daily-totals", member, header, Tx::read}, handle_daily_totals},
      {{"GET", "/api/time-entries/suggestions", member, header, Tx::read}, handle_suggestions},
      // An entry is changed by its owner only, in a workspace where they may track: checked per entry.
      {{"PUT", "/api/time-entries/:id", signed_in, none, Tx::write}, with(svc, handle_update)},
      {{"DELETE", "/api/time-entries/:id", signed_in, none, Tx::write}, with(svc, handle_delete)},
  };
  append(rules, import_routes(svc));
  return rules;
}

}  // namespace chronavel::tracking
