// The timer: one running entry per user, started, replaced and stopped.
#include <algorithm>

#include <boost/json.hpp>

#include "core/crypto.hpp"
#include "core/errors.hpp"
#include "integrations/routes.hpp"
#include "tracking/changes.hpp"
#include "tracking/entry_store.hpp"
#include "tracking/handlers.hpp"

namespace chronavel::tracking {

namespace json = boost::json;
using http::Response;

namespace {

// Ends a running entry now, a millisecond after its start at least so it is never empty;
// answers its end. The caller moves the entries version on last.
Millis end_running(soci::session& s, TimeEntry& running) {
  Millis now = now_ms();
  running.end_ms = std::max(now, running.start_ms + 1);
  running.updated_at = now;
  update_entry(s, running);
  return *running.end_ms;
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

Response handle_start(Context& ctx) {
  auto& svc = ctx.service;
  Changes changes = ctx.request.body.empty() ? Changes{} : read_changes(ctx.json());
  std::optional<TimeEntry> replaced;
  auto started = with_running_guard([&] {
    return ctx.tx([&](soci::session& s) {
      replaced.reset();
      auto caller = ctx.caller();
      lock_user(svc, s, caller.user.id);
      // Starting while an entry runs replaces it: the old one ends where the new one begins.
      Millis start = now_ms();
      auto running = running_entry(s, caller.user.id);
      if (running) start = end_running(s, *running);
      // Only an entry with issue links has anything to push once it has ended.
      if (running && !running->links.empty()) replaced = *running;
      // Versions are bumped last and in id order, whichever workspaces the entries are in.
      if (running && running->workspace_id < caller.access.workspace_id) entries_changed(s, running->workspace_id);
      TimeEntry e;
      e.id = crypto::uuid_v4();
      e.workspace_id = caller.access.workspace_id;
      e.user_id = caller.user.id;
      Changes c = changes;
      c.start = start;
      c.end = std::optional<Millis>{};
      apply_and_save(s, e, c, true);
      if (running && running->workspace_id > caller.access.workspace_id) entries_changed(s, running->workspace_id);
      return e;
    });
  });
  // The replaced entry's time goes to its trackers once it is stored (failures stay unpushed).
  if (replaced)
    ctx.after_commit = [&svc, workspace = replaced->workspace_id, id = replaced->id,
                        zone = ctx.user.time_zone](Response answer) {
      integrations::queue_pushes(svc, workspace, {id}, zone);
      return answer;
    };
  return Response::json(to_json(started));
}

Response handle_stop(Context& c) {
  auto& svc = c.service;
  json::array queued;
  auto stopped = c.tx([&](soci::session& s) {
    const auto& user = c.user;
    lock_user(svc, s, user.id);
    auto running = running_entry(s, user.id);
    if (!running) not_found("No timer is running.");
    end_running(s, *running);
    entries_changed(s, running->workspace_id);
    queued = integrations::pending_pushes(s, running->workspace_id, running->links);
    return *running;
  });
  // Pushed after the answer: a slow or silent tracker never keeps the stop waiting. The links
  // show no pushedAt until their tracker has taken the time.
  if (!queued.empty())
    c.after_commit = [&svc, workspace = stopped.workspace_id, id = stopped.id, zone = c.user.time_zone](Response answer) {
      integrations::queue_pushes(svc, workspace, {id}, zone);
      return answer;
    };
  auto out = to_json(stopped);
  out["queuedPushes"] = std::move(queued);
  return Response::json(std::move(out));
}

}  // namespace chronavel::tracking
