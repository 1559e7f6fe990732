// Time entries and the timer: one running entry per user, owned entries, day totals, suggestions.
#include "tracking/routes.hpp"

#include <algorithm>
#include <set>

#include <boost/json.hpp>

#include "account/rules.hpp"
#include "core/crypto.hpp"
#include "core/errors.hpp"
#include "core/json_body.hpp"
#include "core/local_time.hpp"
#include "core/query_params.hpp"
#include "core/crypto.hpp"
#include "app/pipeline.hpp"
#include "tracking/count_cache.hpp"
#include "core/text.hpp"
#include "tracking/day_totals.hpp"
#include "tracking/entry_store.hpp"
#include "tracking/import.hpp"
#include "integrations/routes.hpp"
#include "workspaces/access.hpp"

namespace chronavel::tracking {

namespace json = boost::json;
using http::PathParams;
using http::Request;
using http::Response;

namespace {

constexpr std::size_t kMaxTagsPerEntry = 100;

// The flat write body; every field is optional.
struct Changes {
  std::optional<std::string> description;
  std::optional<std::optional<std::string>> project_id;
  std::optional<std::vector<std::string>> tag_ids;
  std::optional<bool> billable;
  std::optional<Millis> start;
  std::optional<std::optional<Millis>> end;
};

Changes read_changes(const JsonBody& body) {
  Changes c;
  if (auto d = body.nullable_string("description")) {
    c.description = d->value_or("");
    if (account::utf8_length(*c.description) > 2000) bad_request("description must be at most 2000 characters.");
  }
  c.project_id = body.nullable_string("projectId");
  if (c.project_id && *c.project_id && (*c.project_id)->empty()) *c.project_id = std::nullopt;
  if (const auto* tags = body.object().if_contains("tagIds")) {
    if (!tags->is_array()) bad_request("tagIds must be a list of tag ids.");
    if (tags->as_array().size() > kMaxTagsPerEntry)
      bad_request("tagIds may hold at most " + std::to_string(kMaxTagsPerEntry) + " tags.");
    std::vector<std::string> ids;
    for (const auto& t : tags->as_array()) {
      if (!t.is_string()) bad_request("tagIds must be a list of tag ids.");
      std::string id(t.as_string());
      if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    }
    c.tag_ids = std::move(ids);
  }
  c.billable = body.optional_bool("billable");
  if (auto s = body.optional_string("startTime")) {
    c.start = read_instant(*s, "startTime");
  } else if (body.has("startTime")) {
    bad_request("startTime must be an ISO 8601 date and time with a zone.");
  }
  if (auto e = body.nullable_string("endTime")) {
    if (*e)
      c.end = std::optional<Millis>(read_instant(**e, "endTime"));
    else
      c.end = std::optional<Millis>{};
  }
  return c;
}

std::optional<ProjectRef> project_in(soci::session& s, const std::string& workspace_id, const std::string& id) {
  ProjectRef p{id, {}, {}};
  s << "SELECT name, color FROM projects WHERE id = :id AND workspace_id = :w", soci::into(p.name),
      soci::into(p.color), soci::use(id), soci::use(workspace_id);
  if (!s.got_data()) return std::nullopt;
  return p;
}

void check_tags(soci::session& s, const std::string& workspace_id, const std::vector<std::string>& ids) {
  for (const auto& id : ids) {
    int n = 0;
    s << "SELECT COUNT(*) FROM tags WHERE id = :id AND workspace_id = :w", soci::into(n), soci::use(id),
        soci::use(workspace_id);
    if (n == 0) bad_request("A tag of this entry is not in this workspace.");
  }
}

// Applies the changes to the entry (validating project and tags against its workspace) and
// saves it with its tags.
void apply_and_save(soci::session& s, TimeEntry& e, const Changes& c, bool is_new) {
  if (c.description) e.description = *c.description;
  if (c.project_id) {
    if (*c.project_id) {
      auto p = project_in(s, e.workspace_id, **c.project_id);
      if (!p) bad_request("That project is not in this workspace.");
      e.project = *p;
    } else {
      e.project.reset();
    }
  }
  if (c.billable) e.billable = *c.billable;
  if (c.start) e.start_ms = *c.start;
  if (c.end) {
    if (!*c.end && !e.running() && !is_new) bad_request("A finished entry cannot be made to run again.");
    e.end_ms = *c.end;
  }
  if (e.end_ms && *e.end_ms <= e.start_ms) bad_request("The end must be after the start.");
  if (c.tag_ids) check_tags(s, e.workspace_id, *c.tag_ids);
  e.updated_at = now_ms();
  if (is_new) {
    e.created_at = e.updated_at;
    insert_entry(s, e);
  } else {
    update_entry(s, e);
  }
  if (c.tag_ids) set_entry_tags(s, e, *c.tag_ids);
  load_refs(s, e);
  entries_changed(s, e.workspace_id);
}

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
  return Response::json(json::object{{"statusCode", 409},
                                     {"statusMessage", "This time entry was changed elsewhere since your change was made."},
                                     {"current", to_json(current)}},
                        409);
}

// Entries' workspace roles are checked per entry; the route table checks the others.
void require_tracker(const workspaces::Access& access) {
  if (access.role == workspaces::Role::viewer) forbidden("Viewers cannot track time in this workspace.");
}

// Serialises the entry writes of one user (users come first in the lock order): two starts at
// once run one after the other, and an edit reads what a stop committed before it.
void lock_user(Service& svc, soci::session& s, const std::string& user_id) {
  svc.db.lock_row(s, db::Table::users, user_id);
}

}  // namespace

// An entry the caller may change: their own, in a workspace they still belong to.
TimeEntry own_entry(soci::session& s, const account::CurrentUser& user, const std::string& id) {
  auto e = find_entry(s, id);
  if (!e) not_found("Time entry not found.");
  workspaces::Access access;
  try {
    access = workspaces::resolve_id(s, user, e->workspace_id);
  } catch (const HttpError&) {
    not_found("Time entry not found.");
  }
  if (e->user_id != user.id) forbidden("You can only change your own time entries.");
  require_tracker(access);
  return *e;
}

namespace {

// The one-running-entry index, as PostgreSQL and SQLite name it in their refusals.
template <class F>
auto with_running_guard(F&& work) {
  return db::conflict_on({"one_running", "time_entries.user_id"}, "A timer is already running. Stop it first.",
                         std::forward<F>(work));
}

// Ends a running entry at `at`, a millisecond after its start at least so it is never empty;
// answers its end. The caller moves the entries version on last.
Millis end_running(soci::session& s, TimeEntry& running, Millis at) {
  running.end_ms = std::max(at, running.start_ms + 1);
  running.updated_at = now_ms();
  update_entry(s, running);
  return *running.end_ms;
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

Response handle_list(Context& c) {
  auto& svc = c.service;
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

Response handle_current(Context& c) {
  return c.tx([&](soci::session& s) {
    // A user has one running entry whatever the workspace: a stale X-Workspace-Id (a workspace
    // left or deleted) must not hide it, so this route resolves none.
    auto running = running_entry(s, c.user.id);
    return Response::json(running ? json::value(to_json(*running)) : json::value(nullptr));
  });
}

Response handle_create(Context& ctx) {
  auto& svc = ctx.service;
  auto changes = read_changes(ctx.json());
  if (!changes.start) bad_request("startTime is required.");
  auto created = with_running_guard([&] {
    return ctx.tx([&](soci::session& s) {
      auto caller = ctx.caller();
      lock_user(svc, s, caller.user.id);
      TimeEntry e;
      e.id = crypto::uuid_v4();
      e.workspace_id = caller.access.workspace_id;
      e.user_id = caller.user.id;
      // A create without endTime starts a running entry.
      Changes c = changes;
      if (!c.end) c.end = std::optional<Millis>{};
      apply_and_save(s, e, c, true);
      return e;
    });
  });
  return Response::json(to_json(created), 201);
}

Response handle_update(Context& c) {
  auto& svc = c.service;
  const auto& params = c.params;
  auto changes = read_changes(c.json());
  auto expected = expected_version(c.body);
  bool stale = false;
  auto updated = with_running_guard([&] {
    return c.tx([&](soci::session& s) {
      const auto& user = c.user;
      lock_user(svc, s, user.id);
      svc.db.lock_row(s, db::Table::time_entries, params.at("id"));
      auto e = own_entry(s, user, params.at("id"));
      stale = changed_since(e, expected);
      if (!stale) apply_and_save(s, e, changes, false);
      return e;
    });
  });
  if (stale) return version_conflict(updated);
  // A finished entry saved with links sends what its trackers have not had yet, once it is stored.
  if (!updated.running() && !updated.links.empty())
    c.after_commit = [&svc, updated, zone = c.user.time_zone](Response answer) {
      integrations::queue_pushes(svc, updated.workspace_id, {updated.id}, zone);
      return answer;
    };
  return Response::json(to_json(updated));
}

Response handle_delete(Context& c) {
  auto& svc = c.service;
  const auto& params = c.params;
  auto expected = expected_version(c.body);
  std::optional<TimeEntry> stale;
  c.tx([&](soci::session& s) {
    const auto& user = c.user;
    lock_user(svc, s, user.id);
    svc.db.lock_row(s, db::Table::time_entries, params.at("id"));
    auto e = own_entry(s, user, params.at("id"));
    stale.reset();
    if (changed_since(e, expected)) {
      stale = e;
      return;
    }
    delete_entry(s, e);
    entries_changed(s, e.workspace_id);
  });
  if (stale) return version_conflict(*stale);
  return Response::json(json::object{{"ok", true}});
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
      // A start made while the client was offline names its own instant (never a later one: a
      // client clock ahead of ours must not start an entry in the future).
      Millis now = now_ms();
      Millis start = changes.start ? std::min(*changes.start, now) : now;
      auto running = running_entry(s, caller.user.id);
      if (running) start = end_running(s, *running, start);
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
    end_running(s, *running, now_ms());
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

Response handle_daily_totals(Context& c) {
  const auto& req = c.request;
  return c.tx([&](soci::session& s) {
    auto caller = c.caller();
    EntryFilter f;
    f.workspace_id = caller.access.workspace_id;
    f.user_id = workspaces::member_filter(s, f.workspace_id, req);
    f.from = query_instant(req, "from");
    f.to = query_instant(req, "to");
    LocalTime local(caller.user.time_zone);
    json::array out;
    for (const auto& day : day_totals(finished_spans(s, f), local))
      out.push_back(json::object{{"date", day.date}, {"totalDuration", day.seconds}});
    return Response::json(json::object{{"dailyTotals", std::move(out)}});
  });
}

// Matches the folded copy the store keeps of every description.
std::string like_pattern(const std::string& query) {
  std::string out = "%";
  for (char c : text::fold_case(query)) {
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  return out + "%";
}

Response handle_suggestions(Context& ctx) {
  const auto& req = ctx.request;
  return ctx.tx([&](soci::session& s) {
    auto caller = ctx.caller();
    std::optional<std::string> pattern;
    if (auto q = query_text(req, "q")) pattern = like_pattern(*q);
    // The most recent entries first; the first of each description + project + tags wins.
    auto candidates = recent_described(s, caller.access.workspace_id, caller.user.id, pattern, 500);
    std::set<std::string> seen;
    json::array out;
    for (const auto& c : candidates) {
      std::vector<std::string> tags;
      for (const auto& t : c.tags) tags.push_back(t.id);
      std::sort(tags.begin(), tags.end());
      std::string key = c.description + '\x1f' + (c.project ? c.project->id : "") + '\x1f';
      for (const auto& t : tags) key += t + ",";
      if (!seen.insert(key).second) continue;
      json::array tag_ids;
      for (const auto& t : tags) tag_ids.push_back(json::value(t));
      out.push_back(json::object{{"description", c.description},
                                 {"projectId", c.project ? json::value(c.project->id) : json::value(nullptr)},
                                 {"tagIds", std::move(tag_ids)},
                                 {"links", c.links}});
      if (out.size() == 20) break;
    }
    return Response::json(std::move(out));
  });
}

}  // namespace

void register_routes(http::Router& router, Service& svc) {
  using enum Who;
  constexpr auto header = WorkspaceFrom::header, none = WorkspaceFrom::none;
  for (const auto& rule : std::initializer_list<RouteRule>{
           {{"GET", "/api/time-entries", member, header, Tx::read}, handle_list},
           {{"POST", "/api/time-entries", tracker, header, Tx::write}, handle_create},
           // The running entry is the user's, wherever it runs: no workspace needed.
           {{"GET", "/api/time-entries/current", signed_in, none, Tx::read}, handle_current},
           {{"POST", "/api/time-entries/start", tracker, header, Tx::write}, handle_start},
           {{"POST", "/api/time-entries/stop", signed_in, none, Tx::write}, handle_stop},
           {{"GET", "/api/time-entries/daily-totals", member, header, Tx::read}, handle_daily_totals},
           {{"GET", "/api/time-entries/suggestions", member, header, Tx::read}, handle_suggestions},
           // An entry is changed by its owner only, in a workspace where they may track: checked per entry.
           {{"PUT", "/api/time-entries/:id", signed_in, none, Tx::write}, handle_update},
           {{"DELETE", "/api/time-entries/:id", signed_in, none, Tx::write}, handle_delete},
       })
    add_route(router, svc, rule);
  register_import_routes(router, svc);
}

}  // namespace chronavel::tracking
