// Connections to issue trackers, their mappings and the links of time entries to issues.
#include "integrations/routes.hpp"

#include <cmath>

#include <spdlog/spdlog.h>
#include <boost/json.hpp>

#include "core/crypto.hpp"
#include "core/errors.hpp"
#include "core/local_time.hpp"
#include "http/query_params.hpp"
#include "integrations/store.hpp"
#include "pipeline/pipeline.hpp"
#include "tracking/entry_store.hpp"
#include "tracking/links.hpp"
#include "tracking/rounding.hpp"
#include "tracking/routes.hpp"

namespace chronavel::integrations {

namespace json = boost::json;
using http::Response;
using tracking::claim_push;
using tracking::delete_link;
using tracking::end_push_claim;
using tracking::insert_links;
using tracking::link_state;
using tracking::NewLink;
using tracking::read_link_fields;

namespace {

// A successful result serialises as {"ok":true}, and a failed one adds its "error" sentence.
json::object result_json(const ConnectionResult& r) {
  json::object o{{"ok", r.ok}};
  if (!r.ok) o["error"] = r.error;
  return o;
}

const Adapter& adapter_of(const Instance& i) {
  const Adapter* a = find_adapter(i.adapter_id);
  // A stored connection can name an adapter that is not registered; any route using such a
  // connection answers not found instead of dereferencing null.
  if (!a) not_found("This connection's tracker is no longer offered.");
  return *a;
}

Instance instance_in(soci::session& s, const std::string& workspace_id, const std::string& id) {
  auto found = find_instance(s, workspace_id, id);
  if (!found) not_found("Integration not found.");
  return *found;
}

// Whatever went wrong, a failed test says the same: its detail (closed port, refused key,
// redirect, not JSON) would map the network behind the address for whoever typed it.
constexpr const char* kTestFailed = "The tracker did not answer as expected.";

// Runs the connection test of settings in one of the workspace's outside-call slots; missing
// required values fail without a call.
ConnectionResult test_settings(State& svc, const std::string& workspace_id, const Adapter& adapter,
                               const Settings& settings) {
  // A missing required field is reported by its own text, without using a slot or making a call;
  // only failures of the call itself are hidden behind kTestFailed.
  if (auto missing = missing_field(adapter, settings); !missing.empty()) return {false, missing};
  // The slot object lives until the function returns, so the workspace's outside-call slot is held
  // for the whole duration of adapter.test.
  auto slot = svc.outside.enter(workspace_id);
  try {
    adapter.test(svc.outbound, settings);
    return {true, {}};
  } catch (const TrackerError& e) {
    spdlog::info("connection test of a {} tracker in workspace {} failed: {}", adapter.id(), workspace_id,
                 e.what());
    return {false, kTestFailed};
  }
}

// There are three outcomes: nullopt when the body has no "name" (leave the name unchanged), an
// empty inner optional when it is null or "" (clear the name), and otherwise the text of at most
// 200 characters.
std::optional<std::optional<std::string>> read_name(const JsonBody& body) {
  auto name = body.nullable_string("name");
  if (name && *name) {
    if ((*name)->size() > 200) bad_request("name must be at most 200 characters.");
    if ((*name)->empty()) *name = std::nullopt;
  }
  return name;
}

// A change of one of the workspace's connections, written on `s` (the route's own transaction
// or the request's). Secrets are blanked by to_json, as the pages get them.
void record_change(Context& c, soci::session& s, const std::string& what, const std::string& id,
                   json::value before, json::value after) {
  // The recorded action is "integration." plus `what`, for example "integration.created", with the
  // connection id as the subject.
  c.changed_on(s, {c.access.workspace_id, "integration." + what, "integration", id, std::move(before),
                   std::move(after)});
}

Response handle_list(Context& c) {
  return c.tx([&](soci::session& s) {
    auto mine = instances_of(s, c.access.workspace_id);
    json::array out;
    // Every registered adapter is listed, including those with no connection in this workspace,
    // and each one carries this workspace's connections to it under "instances".
    for (const auto& a : adapters()) {
      auto caps = a->capabilities();
      json::array fields;
      for (const auto& f : a->settings_fields()) {
        json::object o{{"key", f.key}, {"label", f.label}, {"type", f.type}, {"required", f.required}};
        // An empty placeholder or hint is left out of the field's object instead of being sent as
        // "".
        if (!f.placeholder.empty()) o["placeholder"] = f.placeholder;
        if (!f.hint.empty()) o["hint"] = f.hint;
        fields.push_back(std::move(o));
      }
      json::array instances;
      for (const auto& i : mine)
        if (i.adapter_id == a->id()) instances.push_back(to_json(i, *a));
      out.push_back(
          json::object{{"id", a->id()},
                       {"name", a->name()},
                       {"capabilities", json::object{{"canLinkIssues", caps.link_issues},
                                                     {"canLinkProjects", caps.link_projects},
                                                     {"canPushTime", caps.push_time},
                                                     {"canImportProjects", caps.import_projects},
                                                     {"canMultipleInstances", caps.multiple_instances}}},
                       {"settingsFields", std::move(fields)},
                       {"instances", std::move(instances)}});
    }
    return Response::json(std::move(out));
  });
}

const json::value& settings_of(const JsonBody& body) {
  // A body without "settings" is treated as an empty settings object; the value is static so the
  // returned reference stays valid.
  static const json::value empty = json::object{};
  const auto* v = body.object().if_contains("settings");
  return v ? *v : empty;
}

// The connection is tested first; nothing is stored when the test fails.
Response handle_create(State& svc, Context& c) {
  const auto& body = c.json();
  std::string adapter_id = body.required_string("integrationId");
  const Adapter* adapter = find_adapter(adapter_id);
  if (!adapter) bad_request("There is no tracker named " + adapter_id.substr(0, 100) + ".");
  Instance i;
  i.id = crypto::uuid_v4();
  i.workspace_id = c.access.workspace_id;
  i.adapter_id = adapter_id;
  if (auto name = read_name(body)) i.name = *name;
  i.enabled = body.optional_bool("enabled").value_or(true);
  // nullptr means there are no stored settings to fall back on, so every value comes from the
  // body.
  i.settings = seal_settings(svc.secrets, *adapter, settings_of(body), nullptr);
  if (!adapter->capabilities().multiple_instances) {
    // For a single-connection adapter, any existing connection of the same adapter in the
    // workspace refuses the creation before the test call is made.
    bool taken = svc.db.read([&](soci::session& s) {
      for (const auto& other : instances_of(s, i.workspace_id))
        if (other.adapter_id == adapter_id) return true;
      return false;
    });
    if (taken) conflict(adapter->name() + " is already connected in this workspace.");
  }
  // The test runs on the sealed settings as reopened, so it exercises the same values that will be
  // stored.
  auto result =
      test_settings(svc, i.workspace_id, *adapter, open_settings(svc.secrets, *adapter, i.settings));
  // A failed test still answers with a JSON body whose "ok" is false, and nothing has been written
  // at this point.
  if (!result.ok) return Response::json(result_json(result));
  svc.db.write([&](soci::session& s) {
    insert_instance(s, i);
    record_change(c, s, "created", i.id, nullptr, to_json(i, *adapter));
  });
  auto out = result_json(result);
  out["instanceId"] = i.id;
  return Response::json(std::move(out));
}

Response handle_save(State& svc, Context& c) {
  const auto& body = c.json();
  const std::string& id = c.params.at("id");
  auto i = svc.db.read([&](soci::session& s) { return instance_in(s, c.access.workspace_id, id); });
  const Adapter& adapter = adapter_of(i);
  if (auto name = read_name(body)) i.name = *name;
  if (auto enabled = body.optional_bool("enabled")) i.enabled = *enabled;
  bool new_settings = body.has("settings");
  // Passing the stored settings lets seal_settings fall back on values the body leaves out, such
  // as an empty password.
  if (new_settings) i.settings = seal_settings(svc.secrets, adapter, settings_of(body), &i.settings);
  if (new_settings) {
    auto result =
        test_settings(svc, c.access.workspace_id, adapter, open_settings(svc.secrets, adapter, i.settings));
    if (!result.ok) return Response::json(result_json(result));
  }
  // Only what the body names changes; the mappings saved meanwhile stay, and a connection
  // deleted meanwhile is not brought back.
  svc.db.write([&](soci::session& s) {
    // The connection is read again inside the write transaction, so a deletion made during the
    // test call ends the request with not found and does not reinsert the row.
    auto current = instance_in(s, c.access.workspace_id, id);
    auto before = to_json(current, adapter);
    current.name = i.name;
    current.enabled = i.enabled;
    current.settings = i.settings;
    update_instance(s, current);
    record_change(c, s, "updated", id, std::move(before), to_json(current, adapter));
  });
  return Response::json(json::object{{"ok", true}});
}

Response handle_delete(Context& c) {
  return c.tx([&](soci::session& s) {
    // The row is read before it is deleted so that the change record can carry its previous state.
    auto i = instance_in(s, c.access.workspace_id, c.params.at("id"));
    delete_instance(s, c.access.workspace_id, c.params.at("id"));
    record_change(c, s, "deleted", i.id, to_json(i, adapter_of(i)), nullptr);
    return Response::json(json::object{{"ok", true}});
  });
}

// Tests an adapter's settings before a connection exists, or an instance's with the values sent
// (an empty password means the stored one).
Response handle_test(State& svc, Context& c) {
  const auto& body = c.json();
  const std::string& id = c.params.at("id");
  // The :id parameter is first tried as an adapter id (testing a connection that does not exist
  // yet) and only then as a connection id of this workspace.
  if (const Adapter* adapter = find_adapter(id)) {
    auto sealed = seal_settings(svc.secrets, *adapter, settings_of(body), nullptr);
    return Response::json(result_json(
        test_settings(svc, c.access.workspace_id, *adapter, open_settings(svc.secrets, *adapter, sealed))));
  }
  auto i = svc.db.read([&](soci::session& s) { return instance_in(s, c.access.workspace_id, id); });
  const Adapter& adapter = adapter_of(i);
  // Without "settings" in the body, the stored settings are tested unchanged.
  auto sealed =
      body.has("settings") ? seal_settings(svc.secrets, adapter, settings_of(body), &i.settings) : i.settings;
  return Response::json(result_json(
      test_settings(svc, c.access.workspace_id, adapter, open_settings(svc.secrets, adapter, sealed))));
}

// A tracker's fault is the gateway's, not ours: 502 with its sentence.
template <class F>
Response with_tracker(State& svc, Context& c, F&& work) {
  // The connection is read in its own short transaction, which ends before the slot is taken and
  // the tracker is called.
  auto i =
      svc.db.read([&](soci::session& s) { return instance_in(s, c.access.workspace_id, c.params.at("id")); });
  const Adapter& adapter = adapter_of(i);
  auto slot = svc.outside.enter(c.access.workspace_id);
  try {
    return Response::json(work(adapter, open_settings(svc.secrets, adapter, i.settings)));
  } catch (const TrackerError& e) {
    // Only TrackerError becomes 502; any other exception propagates unchanged.
    throw HttpError(502, e.what());
  }
}

Response handle_issues(State& svc, Context& c) {
  auto q = query_text(c.request, "q").value_or("");
  // Both parameters are bounded before any call is made: q to 200 characters and projectId to 100.
  if (q.size() > 200) bad_request("q must be at most 200 characters.");
  auto project = query_text(c.request, "projectId");
  if (project && project->size() > 100) bad_request("projectId must be at most 100 characters.");
  return with_tracker(svc, c, [&](const Adapter& a, const Settings& s) {
    json::array out;
    for (const auto& i : a.search_issues(svc.outbound, s, q, project)) {
      json::object o{{"id", i.id}, {"key", i.key}, {"title", i.title}, {"url", i.url}};
      // Empty project fields are left out of the answer instead of being sent as "".
      if (!i.project_name.empty()) o["projectName"] = i.project_name;
      if (!i.project_id.empty()) o["projectId"] = i.project_id;
      out.push_back(std::move(o));
    }
    return out;
  });
}

Response handle_projects(State& svc, Context& c) {
  return with_tracker(svc, c, [&](const Adapter& a, const Settings& s) {
    json::array out;
    for (const auto& p : a.list_projects(svc.outbound, s)) {
      json::object o{{"id", p.id}, {"name", p.name}};
      if (!p.identifier.empty()) o["identifier"] = p.identifier;
      if (!p.url.empty()) o["url"] = p.url;
      out.push_back(std::move(o));
    }
    return out;
  });
}

Response handle_activities(State& svc, Context& c) {
  return with_tracker(svc, c, [&](const Adapter& a, const Settings& s) {
    json::array out;
    for (const auto& act : a.list_activities(svc.outbound, s))
      out.push_back(json::object{{"id", act.id}, {"name", act.name}});
    return out;
  });
}

bool decimal(const json::string& s) {
  // At most 18 digits keeps the value below 10^18, so it always fits a signed 64-bit integer
  // (whose limit is about 9.22·10^18).
  return !s.empty() && s.size() <= 18 &&
         std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

const json::object& table_of(const JsonBody& body, const char* key) {
  const auto* v = body.object().if_contains(key);
  if (!v || !v->is_object()) bad_request(std::string(key) + " must be an object.");
  // A table with more than 10000 keys is refused before any per-key database check is run.
  if (v->as_object().size() > 10000) bad_request(std::string(key) + " holds too many mappings.");
  return v->as_object();
}

// Tag → activity id (decimal text); every tag must be one of this workspace's.
Response handle_tag_mappings(Context& c) {
  const auto& table = table_of(c.json(), "tagMappings");
  return c.tx([&](soci::session& s) {
    auto i = instance_in(s, c.access.workspace_id, c.params.at("id"));
    json::object clean;
    // The whole table replaces the stored mappings, so an empty object clears them. One bad entry
    // ends the request with bad_request inside the transaction, and then nothing of the table is
    // applied.
    for (const auto& [tag, activity] : table) {
      if (!activity.is_string() || !decimal(activity.as_string()))
        bad_request("tagMappings values must be activity ids written as decimal numbers.");
      if (!tracking::tag_in_workspace(s, c.access.workspace_id, std::string(tag)))
        bad_request("A tag of tagMappings is not in this workspace.");
      // The activity id is kept as the decimal text it was sent as.
      clean[tag] = activity;
    }
    auto before = to_json(i, adapter_of(i));
    i.tag_mappings = std::move(clean);
    update_instance(s, i);
    auto answer = to_json(i, adapter_of(i));
    record_change(c, s, "updated", i.id, std::move(before), answer);
    return Response::json(std::move(answer));
  });
}

// Tracker project id → local project id of this workspace.
Response handle_project_mappings(Context& c) {
  const auto& table = table_of(c.json(), "projectMappings");
  return c.tx([&](soci::session& s) {
    auto i = instance_in(s, c.access.workspace_id, c.params.at("id"));
    json::object clean;
    for (const auto& [external, project] : table) {
      // Keys are only bounded in length, because tracker project ids are opaque text; values must
      // be this workspace's project ids.
      if (external.size() > 100) bad_request("projectMappings keys must be tracker project ids.");
      if (!project.is_string()) bad_request("projectMappings values must be project ids.");
      if (!tracking::project_in_workspace(s, c.access.workspace_id, std::string(project.as_string())))
        bad_request("A project of projectMappings is not in this workspace.");
      clean[external] = project;
    }
    auto before = to_json(i, adapter_of(i));
    i.project_mappings = std::move(clean);
    update_instance(s, i);
    auto answer = to_json(i, adapter_of(i));
    record_change(c, s, "updated", i.id, std::move(before), answer);
    return Response::json(std::move(answer));
  });
}

Response handle_link(Context& c) {
  auto fields = read_link_fields(c.json().object());
  json::value before;
  auto entry = c.tx([&](soci::session& s) {
    // The user's row is locked before the entry's, in the same order as handle_unlink, so that
    // concurrent link requests queue up on the same locks.
    c.db.lock_row(s, db::Table::users, c.user.id);
    c.db.lock_row(s, db::Table::time_entries, c.params.at("id"));
    // own_entry restricts the entry to the signed-in user, and the connection is looked up in the
    // entry's own workspace, because this route takes no workspace header.
    auto e = tracking::own_entry(s, c.user, c.params.at("id"));
    auto i = instance_in(s, e.workspace_id, c.params.at("instanceId"));
    const Adapter& adapter = adapter_of(i);
    auto caps = adapter.capabilities();
    if (!caps.link_issues) bad_request(adapter.name() + " does not link issues.");
    if (fields.link_type == "project" && !caps.link_projects)
      bad_request(adapter.name() + " does not link projects.");
    NewLink link{crypto::uuid_v4(), e.id, i.id, i.adapter_id, fields, std::nullopt, std::nullopt};
    // Time already pushed (or being pushed) stays so while the link points at the same target;
    // another target gets it anew, and a push in flight for the old one no longer counts for it.
    auto old = link_state(s, link.time_entry_id, link.instance_id);
    // Example: relinking an entry from issue 12 to issue 12 keeps its pushed_at, so the time is
    // not sent twice, while relinking it to issue 13 leaves both fields empty, so the time is
    // pushed again.
    if (old && old->link_type == fields.link_type && old->target == fields.external_issue_id) {
      link.pushed_at = old->pushed_at;
      link.push_claimed_at = old->push_claimed_at;
    }
    before = tracking::to_json(e);
    // Deleting and then inserting replaces the one link per entry and connection, so the entry
    // never holds two links for the same connection.
    delete_link(s, link.time_entry_id, link.instance_id);
    insert_links(s, {link});
    // The entry is read again after the write so that the answer and the change record include the
    // new link.
    return *tracking::find_entry(s, link.time_entry_id);
  });
  auto answer = tracking::to_json(entry);
  // The change is recorded only after the transaction has committed.
  c.changed(tracking::entry_change("linked", entry, std::move(before), answer));
  return Response::json(std::move(answer));
}

Response handle_unlink(Context& c) {
  json::value before;
  auto entry = c.tx([&](soci::session& s) {
    c.db.lock_row(s, db::Table::users, c.user.id);
    c.db.lock_row(s, db::Table::time_entries, c.params.at("id"));
    auto e = tracking::own_entry(s, c.user, c.params.at("id"));
    before = tracking::to_json(e);
    delete_link(s, e.id, c.params.at("instanceId"));
    return *tracking::find_entry(s, e.id);
  });
  auto answer = tracking::to_json(entry);
  c.changed(tracking::entry_change("unlinked", entry, std::move(before), answer));
  return Response::json(std::move(answer));
}

bool receives_time(const Instance& i) {
  const Adapter* adapter = find_adapter(i.adapter_id);
  // A link to a disabled connection, or to one whose adapter is unregistered or cannot take time,
  // is never pushed.
  return i.enabled && adapter && adapter->capabilities().push_time;
}

struct PendingPush {
  std::string entry_id, integration_id, instance_id;
  // end_push_claim receives this value, so that finishing a push only touches the claim this
  // request set.
  long long claim = 0;  // the push_claimed_at this request set
  const Adapter* adapter = nullptr;
  Settings settings;
  TimePush push;
};

// A claim older than this belongs to an attempt that died (a push gives up long before).
constexpr Millis kAbandonedClaimMs = 60'000;

// Claims the entry's unpushed links to enabled instances of its workspace that receive time,
// under the entry's row lock (links are written under it too). A link already claimed by a live
// attempt is left to that attempt.
std::vector<PendingPush> claim_pushes(State& svc, soci::session& s, const std::string& entry_id,
                                      const std::string& time_zone) {
  std::vector<PendingPush> out;
  svc.db.lock_row(s, db::Table::time_entries, entry_id);
  auto e = tracking::find_entry(s, entry_id);
  // A running entry has no final duration yet, so nothing is claimed until it stops.
  if (!e || e->running()) return out;
  LocalTime local(time_zone);
  // The tracker gets the time the entry bills: rounded when a rule applies to it.
  auto rounding = tracking::Rounding::of_workspace(s, e->workspace_id);
  double seconds = static_cast<double>(
      rounding.seconds(e->project ? std::optional<std::string>(e->project->id) : std::nullopt,
                       e->duration_seconds().value_or(0)));
  // The booking day is the local day of the entry's start in the given time zone, so an entry that
  // runs past midnight counts for the day it started.
  std::string day = local.day_key(e->start_ms);
  long long now = now_ms(), abandoned = now - kAbandonedClaimMs;
  // Only this workspace's instances: a link naming any other instance is kept but never pushed.
  for (const auto& i : instances_of(s, e->workspace_id)) {
    if (!receives_time(i)) continue;
    const Adapter* adapter = find_adapter(i.adapter_id);
    for (const auto& v : e->links) {
      const auto& l = v.as_object();
      // Links that already carry a pushedAt are skipped, so each link is sent at most once as long
      // as its target stays the same.
      if (l.at("instanceId").as_string() != i.id || !l.at("pushedAt").is_null()) continue;
      std::string link_id(l.at("id").as_string());
      // claim_push is given now and the cutoff `abandoned`; a link it does not claim is skipped
      // here and left to another attempt.
      if (!claim_push(s, link_id, now, abandoned)) continue;
      PendingPush p;
      p.entry_id = e->id;
      p.integration_id = i.adapter_id;
      p.instance_id = i.id;
      p.claim = now;
      p.adapter = adapter;
      // The settings are opened here, inside the transaction, so the network calls made later need
      // no further database access.
      p.settings = open_settings(svc.secrets, *adapter, i.settings);
      p.push.link_type = std::string(l.at("linkType").as_string());
      p.push.target_id = std::string(l.at("externalIssueId").as_string());
      if (l.at("activityId").is_int64()) p.push.activity_id = l.at("activityId").as_int64();
      // Hours to the hundredth, as trackers show them.
      p.push.hours = std::round(seconds / 36.0) / 100.0;
      p.push.spent_on = day;
      p.push.comments = e->description;
      out.push_back(std::move(p));
    }
  }
  return out;
}

void finish_push(State& svc, const PendingPush& p, bool pushed) {
  svc.db.write([&](soci::session& s) {
    // now_ms() is passed as the pushed time only on success; on failure the claim ends without a
    // pushed time, so a later attempt can retry the link.
    end_push_claim(s, p.entry_id, p.instance_id, p.claim,
                   pushed ? std::optional<long long>(now_ms()) : std::nullopt);
  });
}

// Pushes what the entry's links have not had yet; its claims keep racing requests off them.
void push_entry_time(State& svc, const std::string& entry_id, const std::string& time_zone) {
  std::vector<PendingPush> pending;
  try {
    // The claims are made in one write transaction that commits before any tracker call, so no
    // transaction stays open during the network calls.
    pending = svc.db.write([&](soci::session& s) { return claim_pushes(svc, s, entry_id, time_zone); });
  } catch (const std::exception& e) {
    spdlog::error("time push of entry {} could not be prepared: {}", entry_id, e.what());
    return;
  }
  // Each link is pushed and finished on its own, so one failure neither stops the others nor
  // undoes them.
  for (auto& p : pending) {
    bool pushed = false;
    try {
      p.adapter->push_time(svc.outbound, p.settings, p.push);
      pushed = true;
    } catch (const TrackerError& e) {
      spdlog::warn("time push of entry {} to {} {} failed: {}", entry_id, p.integration_id, p.instance_id,
                   e.what());
    } catch (const std::exception& e) {
      spdlog::error("time push of entry {} failed: {}", entry_id, e.what());
    }
    try {
      finish_push(svc, p, pushed);
    } catch (const std::exception& e) {
      // The claim runs out by itself; until then no other request pushes this link.
      spdlog::error("time push of entry {}: the link's state could not be stored: {}", entry_id, e.what());
    }
    svc.metrics.tracker_push(p.integration_id, pushed ? "ok" : "failed");
  }
}

}  // namespace

bool queue_pushes(State& svc, const std::string& workspace_id, std::vector<std::string> entry_ids,
                  const std::string& time_zone) {
  // An empty list counts as queued, without touching the queue.
  if (entry_ids.empty()) return true;
  // The count is taken before entry_ids is moved into the task, for the log message below.
  std::size_t count = entry_ids.size();
  // svc is captured by reference and must outlive the queued task; the ids and the time zone are
  // copied into it.
  bool queued = svc.outside.queue(workspace_id, [&svc, ids = std::move(entry_ids), time_zone] {
    for (const auto& id : ids) push_entry_time(svc, id, time_zone);
  });
  if (!queued)
    spdlog::warn("the time pushes of {} entries wait for their next save: the push queue is full", count);
  return queued;
}

std::vector<tracking::LinkTarget> link_targets(soci::session& s, const std::string& workspace_id) {
  std::vector<tracking::LinkTarget> out;
  // Every connection of the workspace is reported. One whose adapter is unregistered keeps known
  // false and default values for name and capabilities, so links to it can still be shown.
  for (const auto& i : instances_of(s, workspace_id)) {
    tracking::LinkTarget t;
    t.id = i.id;
    t.integration_id = i.adapter_id;
    if (const Adapter* adapter = find_adapter(i.adapter_id)) {
      auto caps = adapter->capabilities();
      t.known = true;
      t.name = adapter->name();
      t.links_issues = caps.link_issues;
      t.links_projects = caps.link_projects;
      t.receives_time = receives_time(i);
    }
    out.push_back(std::move(t));
  }
  return out;
}

std::vector<RouteRule> routes(State& svc) {
  using enum Who;
  // The integration routes take their workspace from the request header; the link routes take it
  // from the entry instead (none).
  constexpr auto header = WorkspaceFrom::header, none = WorkspaceFrom::none;
  // Tx::own routes open their own short transactions instead of running inside one, because they
  // call the tracker while handling the request.
  constexpr auto outside = http::Execution::outside;
  std::vector<RouteRule> rules{
      {{"GET", "/api/integrations", member, header, Tx::read}, handle_list},
      // These call the tracker: off the database threads, reading and writing in short
      // transactions of their own around the call.
      {{"POST", "/api/integrations", editor, header, Tx::own}, with(svc, handle_create), outside},
      {{"PUT", "/api/integrations/:id", editor, header, Tx::own}, with(svc, handle_save), outside},
      {{"DELETE", "/api/integrations/:id", editor, header, Tx::write}, handle_delete},
      {{"POST", "/api/integrations/:id/test", editor, header, Tx::own}, with(svc, handle_test), outside},
      {{"GET", "/api/integrations/:id/issues", tracker, header, Tx::own}, with(svc, handle_issues), outside},
      {{"GET", "/api/integrations/:id/projects", tracker, header, Tx::own},
       with(svc, handle_projects),
       outside},
      {{"GET", "/api/integrations/:id/activities", tracker, header, Tx::own},
       with(svc, handle_activities),
       outside},
      {{"PATCH", "/api/integrations/:id/tag-mappings", editor, header, Tx::write}, handle_tag_mappings},
      {{"PATCH", "/api/integrations/:id/project-mappings", editor, header, Tx::write},
       handle_project_mappings},
      // Links are the entry owner's: checked per entry, as entry writes are.
      {{"PUT", "/api/time-entries/:id/links/:instanceId", signed_in, none, Tx::write}, handle_link},
      {{"DELETE", "/api/time-entries/:id/links/:instanceId", signed_in, none, Tx::write}, handle_unlink},
  };
  // with(svc, …) binds the shared state into handlers that need it; handlers that take only the
  // Context run inside the transaction their rule names.
  return rules;
}

}  // namespace chronavel::integrations
