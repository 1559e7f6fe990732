// The timer: one running entry per user, started, replaced and stopped.
#include <algorithm>

#include <boost/json.hpp>

#include "access/workspace_access.hpp"
#include "core/crypto.hpp"
#include "core/errors.hpp"
#include "tracking/changes.hpp"
#include "tracking/entry_store.hpp"
#include "tracking/events.hpp"
#include "tracking/handlers.hpp"
#include "tracking/links.hpp"

namespace chronavel::tracking {

namespace json = boost::json;
using http::Response;

namespace {

// Ends a running entry at `at`, a millisecond after its start at least so it is never empty;
// answers its end. The caller moves the entries version on last.
Millis end_running(soci::session& s, TimeEntry& running, Millis at) {
  running.end_ms = std::max(at, running.start_ms + 1);
  running.updated_at = now_ms();
  update_entry(s, running);
  return *running.end_ms;
}

// Ending a running entry changes it: refused when it started in a closed period of its
// workspace, unless the caller may write there.
bool check_running_period(State& svc, soci::session& s, const account::CurrentUser& user,
                          const TimeEntry& running) {
  auto lock = period_lock(svc, s, running.workspace_id, running.user_id);
  if (!lock.reason(running.start_ms)) return false;
  workspaces::Role role = workspaces::Role::member;
  try {
    role = workspaces::resolve_id(s, user, running.workspace_id).role;
  } catch (const HttpError&) {
    // Left the workspace since: the rules of its members hold.
  }
  return check_period(lock, role, {running.start_ms});
}

}  // namespace

Response handle_current(Context& c) {
  return c.tx([&](soci::session& s) {
    // A user has one running entry whatever the workspace: a stale X-Workspace-Id (a workspace
    // left or deleted) must not hide it, so this route resolves none.
    auto running = running_entry(s, c.user.id);
    return Response::json(running ? json::value(to_json(*running)) : json::value(nullptr));
  });
}

Response handle_start(State& svc, Context& ctx) {
  Changes changes = ctx.request.body.empty() ? Changes{} : read_changes(ctx.json());
  std::optional<TimeEntry> replaced;
  json::value replaced_before;
  bool replaced_closed = false, closed = false;
  auto started = with_running_guard([&] {
    return ctx.tx([&](soci::session& s) {
      replaced.reset();
      auto caller = ctx.caller();
      lock_user(svc.db, s, caller.user.id);
      // Starting while an entry runs replaces it: the old one ends where the new one begins.
      // A start made while the client was offline names its own instant (never a later one: a
      // client clock ahead of ours must not start an entry in the future).
      Millis now = now_ms();
      Millis start = changes.start ? std::min(*changes.start, now) : now;
      auto running = running_entry(s, caller.user.id);
      if (running) replaced_before = to_json(*running);
      replaced_closed = running && check_running_period(svc, s, caller.user, *running);
      if (running) start = end_running(s, *running, start);
      closed = check_period(period_lock(svc, s, caller.access.workspace_id, caller.user.id),
                            caller.access.role, {start});
      if (running) replaced = *running;
      // Versions are bumped last and in id order, whichever workspaces the entries are in.
      if (running && running->workspace_id < caller.access.workspace_id)
        entries_changed(s, running->workspace_id);
      TimeEntry e;
      e.id = crypto::uuid_v4();
      e.workspace_id = caller.access.workspace_id;
      e.user_id = caller.user.id;
      Changes c = changes;
      c.start = start;
      c.end = std::optional<Millis>{};
      check_booking(svc, caller, s, c.project_id.value_or(std::nullopt));
      apply_and_save(s, e, c, true);
      if (running && running->workspace_id > caller.access.workspace_id)
        entries_changed(s, running->workspace_id);
      return e;
    });
  });
  // The replaced entry ended where the new one began.
  if (replaced) {
    ctx.announce(EntryFinished{replaced->workspace_id, replaced->id, ctx.user.time_zone,
                               !replaced->links.empty(), replaced_closed});
    ctx.changed(
        entry_change("stopped", *replaced, std::move(replaced_before), to_json(*replaced), replaced_closed));
  }
  auto answer = to_json(started);
  ctx.changed(entry_change("started", started, nullptr, answer, closed));
  return Response::json(std::move(answer));
}

namespace {

// What the links of an entry wait for: {integrationId, instanceId} of each unpushed link to a
// connection of the workspace that takes time. `links` as the entry's JSON has them.
json::array pending_pushes(State& svc, soci::session& s, const std::string& workspace_id,
                           const json::array& links) {
  json::array out;
  if (links.empty() || !svc.link_targets) return out;
  for (const auto& target : svc.link_targets(s, workspace_id)) {
    if (!target.receives_time) continue;
    for (const auto& v : links) {
      const auto& l = v.as_object();
      if (l.at("instanceId").as_string() == target.id && l.at("pushedAt").is_null())
        out.push_back(json::object{{"integrationId", target.integration_id}, {"instanceId", target.id}});
    }
  }
  return out;
}

}  // namespace

Response handle_stop(State& svc, Context& c) {
  json::array queued;
  json::value before;
  bool closed = false;
  auto stopped = c.tx([&](soci::session& s) {
    const auto& user = c.user;
    lock_user(svc.db, s, user.id);
    auto running = running_entry(s, user.id);
    if (!running) not_found("No timer is running.");
    before = to_json(*running);
    closed = check_running_period(svc, s, user, *running);
    end_running(s, *running, now_ms());
    entries_changed(s, running->workspace_id);
    queued = pending_pushes(svc, s, running->workspace_id, running->links);
    return *running;
  });
  // Its listeners act after the answer: a slow or silent tracker never keeps the stop waiting.
  // The links show no pushedAt until their tracker has taken the time.
  c.announce(EntryFinished{stopped.workspace_id, stopped.id, c.user.time_zone, !queued.empty(), closed});
  auto out = to_json(stopped);
  c.changed(entry_change("stopped", stopped, std::move(before), out, closed));
  out["queuedPushes"] = std::move(queued);
  return Response::json(std::move(out));
}

}  // namespace chronavel::tracking
