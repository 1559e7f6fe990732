// A workspace's webhooks: owners and admins add receivers for its events, see what each was
// sent and what it answered, send a test and enable a hook that failed too often.
#include "webhooks/routes.hpp"

#include <boost/json.hpp>

#include "catalog/events.hpp"
#include "catalog/routes.hpp"
#include "core/crypto.hpp"
#include "core/errors.hpp"
#include "core/text.hpp"
#include "pipeline/change.hpp"
#include "tracking/entry_store.hpp"
#include "tracking/events.hpp"
#include "webhooks/rules.hpp"
#include "webhooks/store.hpp"

namespace chronavel::webhooks {

namespace json = boost::json;
using http::Response;

namespace {

// The cap per workspace; handle_create checks it under the workspace row lock.
constexpr std::size_t kMaxHooks = 50;

json::value optional_instant(const std::optional<Millis>& at) {
  return at ? json::value(format_iso8601(*at)) : json::value(nullptr);
}

// The sealed secret is never part of this object, so neither the answers nor the change log carry
// it.
json::object to_json(const Hook& h) {
  json::array events;
  for (const auto& e : h.events) events.push_back(json::string(e));
  return json::object{{"id", h.id},
                      {"workspaceId", h.workspace_id},
                      {"url", h.url},
                      {"events", std::move(events)},
                      {"enabled", h.enabled},
                      {"consecutiveFailures", h.failures},
                      {"disabledAt", optional_instant(h.disabled_at)},
                      {"createdAt", format_iso8601(h.created_at)},
                      {"updatedAt", format_iso8601(h.updated_at)}};
}

// statusCode and error are each null when the attempt has none.
json::object to_json(const Attempt& a) {
  return json::object{{"id", a.id},
                      {"deliveryId", a.delivery_id},
                      {"event", a.event_type},
                      {"attempt", a.attempt},
                      {"statusCode", a.status_code ? json::value(*a.status_code) : json::value(nullptr)},
                      {"durationMs", a.duration_ms},
                      {"error", a.error ? json::value(*a.error) : json::value(nullptr)},
                      {"answer", a.answer},
                      {"at", format_iso8601(a.at)}};
}

// Looks the hook up within the caller's workspace, so a hook id from another workspace answers 404
// like an unknown one.
Hook find_or_404(soci::session& s, const std::string& workspace_id, const std::string& id) {
  auto hook = find_hook(s, workspace_id, id);
  if (!hook) not_found("Webhook not found.");
  return *hook;
}

// A secret the person chose: long enough that it cannot be guessed.
std::string read_secret(const JsonBody& body) {
  // A missing or empty secret comes back empty, which callers read as none given; a 10-character
  // secret is refused.
  auto secret = body.optional_string("secret");
  if (!secret || secret->empty()) return {};
  if (secret->size() < 16 || secret->size() > 256 || !text::valid(*secret))
    bad_request("The secret must be 16 to 256 characters.");
  return *secret;
}

Response handle_list(State&, Context& c) {
  return c.tx([&](soci::session& s) {
    json::array out;
    for (const auto& h : hooks_of(s, c.access.workspace_id)) out.push_back(to_json(h));
    return Response::json(std::move(out));
  });
}

Response handle_get(State&, Context& c) {
  return c.tx([&](soci::session& s) {
    return Response::json(to_json(find_or_404(s, c.access.workspace_id, c.params.at("hookId"))));
  });
}

// The URL and events are checked and the secret sealed before the transaction opens, so a bad
// request never takes the lock.
Response handle_create(State& state, Context& c) {
  const auto& body = c.json();
  Hook h;
  h.url = check_url(body.required_string("url"), state.outbound.allow_private);
  h.events = read_events(body.object().if_contains("events"));
  std::string secret = read_secret(body);
  // Made here when none is given, and shown in this answer only: it signs every delivery.
  if (secret.empty()) secret = crypto::random_token();
  h.sealed_secret = state.secrets.seal(secret);
  h.id = crypto::uuid_v4();
  h.workspace_id = c.access.workspace_id;
  h.created_at = h.updated_at = c.now();
  c.tx([&](soci::session& s) {
    // Locking the workspace row serialises creates: two requests seeing 49 hooks cannot both
    // insert and end up past the cap.
    c.db.lock_row(s, db::Table::workspaces, h.workspace_id);
    if (hooks_of(s, h.workspace_id).size() >= kMaxHooks)
      conflict("A workspace can have at most " + std::to_string(kMaxHooks) + " webhooks.");
    insert_hook(s, h);
    // The log keeps the hook without its secret (to_json never carries it).
    c.changed({h.workspace_id, "webhook.created", "webhook", h.id, nullptr, to_json(h)});
  });
  auto out = to_json(h);
  out["secret"] = secret;
  return Response::json(std::move(out), 201);
}

// Each field left out of the body keeps its stored value; events are read only when the key is
// present.
Response handle_update(State& state, Context& c) {
  const auto& body = c.json();
  auto url = body.optional_string("url");
  if (url) *url = check_url(*url, state.outbound.allow_private);
  std::optional<std::vector<std::string>> events;
  if (body.has("events")) events = read_events(body.object().if_contains("events"));
  auto enabled = body.optional_bool("enabled");
  std::string secret = read_secret(body);
  // An empty sealed value means keep the stored secret.
  std::string sealed = secret.empty() ? std::string() : state.secrets.seal(secret);
  bool enables = false;
  auto hook = c.tx([&](soci::session& s) {
    c.db.lock_row(s, db::Table::workspaces, c.access.workspace_id);
    auto h = find_or_404(s, c.access.workspace_id, c.params.at("hookId"));
    auto before = to_json(h);
    if (url) h.url = *url;
    if (events) h.events = *events;
    if (!sealed.empty()) h.sealed_secret = sealed;
    // True only for a change from disabled to enabled; it decides whether the sender is woken
    // below.
    enables = enabled && *enabled && !h.enabled;
    // Any change of enabled resets the failure count; disabling stamps disabled_at with now and
    // enabling clears it.
    if (enabled && *enabled != h.enabled) {
      h.enabled = *enabled;
      // Enabled again: it starts with a clean slate, and what waited for it goes out.
      h.failures = 0;
      h.disabled_at = h.enabled ? std::nullopt : std::optional<Millis>(c.now());
    }
    h.updated_at = c.now();
    update_hook(s, h);
    c.changed({h.workspace_id, "webhook.updated", "webhook", h.id, std::move(before), to_json(h)});
    return h;
  });
  // The wake runs after the commit, so the sender already sees the hook enabled when it looks for
  // work.
  if (enables)
    c.after_commit = [&state](Response r) {
      state.sender.wake();
      return r;
    };
  return Response::json(to_json(hook));
}

Response handle_delete(State&, Context& c) {
  c.tx([&](soci::session& s) {
    auto h = find_or_404(s, c.access.workspace_id, c.params.at("hookId"));
    delete_hook(s, h.id);
    // The log keeps the hook as it was before deletion, with no after.
    c.changed({h.workspace_id, "webhook.deleted", "webhook", h.id, to_json(h), nullptr});
  });
  return Response::json(json::object{{"ok", true}});
}

// Sent at once and answered with what the receiver said; it neither waits in the outbox nor
// counts against the hook.
Response handle_test(State& state, Context& c) {
  // The route runs outside the request transaction: the hook is read in one short read, the call
  // to the receiver holds no transaction, and the attempt is written in a separate write.
  const auto& workspace_id = c.access.workspace_id;
  auto hook =
      c.db.read([&](soci::session& s) { return find_or_404(s, workspace_id, c.params.at("hookId")); });
  auto slot = state.sender.slot(workspace_id);
  std::string delivery_id = crypto::uuid_v4();
  const std::string type = "webhook.test";
  auto data = to_json(hook);
  // The event body gets its own id, apart from the delivery id recorded on the attempt.
  std::string body = event_body(crypto::uuid_v4(), type, c.now(), workspace_id, std::move(data));
  auto result = state.sender.call(hook, delivery_id, type, body);
  // A test is always attempt 1, with whatever the call returned.
  Attempt a{crypto::uuid_v4(),  hook.id,      delivery_id,   type,   1, result.status,
            result.duration_ms, result.error, result.answer, c.now()};
  c.db.write([&](soci::session& s) {
    // The hook may have gone meanwhile; then there is nothing to record it on.
    if (find_hook(s, workspace_id, hook.id)) insert_attempt(s, a, 100);
  });
  return Response::json(to_json(a));
}

Response handle_deliveries(State&, Context& c) {
  return c.tx([&](soci::session& s) {
    // Checking the hook first makes an unknown id a 404 rather than an empty list.
    auto h = find_or_404(s, c.access.workspace_id, c.params.at("hookId"));
    json::array out;
    for (const auto& a : attempts_of(s, h.id, 100)) out.push_back(to_json(a));
    return Response::json(std::move(out));
  });
}

// An outbox row for each enabled hook of the workspace that listens to `type`; the resource is
// read (by `data`) only when one does.
template <class Data>
void record(soci::session& s, const std::string& workspace_id, const std::string& type, Data&& data) {
  // Only enabled hooks whose event list holds `type` exactly are kept.
  std::vector<Hook> listening;
  for (auto& h : hooks_of(s, workspace_id))
    if (h.enabled && std::find(h.events.begin(), h.events.end(), type) != h.events.end())
      listening.push_back(std::move(h));
  // With no listener, `data` is never called, so nothing is read.
  if (listening.empty()) return;
  std::optional<json::object> resource = data(s);
  // A resource that cannot be read (an entry already gone) records nothing.
  if (!resource) return;
  Millis now = now_ms();
  // One body, with one event id, is shared by every listening hook's row; each row gets its own
  // id.
  std::string body = event_body(crypto::uuid_v4(), type, now, workspace_id, std::move(*resource));
  for (const auto& h : listening)
    insert_outgoing(s, {crypto::uuid_v4(), h.id, workspace_id, type, body, 0}, now);
}

// Reads the entry as it stands inside the recording transaction; a missing entry gives none.
std::optional<json::object> entry_data(soci::session& s, const std::string& entry_id) {
  auto entry = tracking::find_entry(s, entry_id);
  if (!entry) return std::nullopt;
  return tracking::to_json(*entry);
}

// Two subscriptions per event type: the recorder writes outbox rows in the transaction of the
// change, and the other only wakes the sender.
template <class Event>
void on(EventBus& events, State& state, std::function<void(soci::session&, const Event&)> recorder) {
  events.subscribe_in_transaction<Event>(std::move(recorder));
  events.subscribe<Event>([&state](const Event&) { state.sender.wake(); });
}

}  // namespace

void subscribe(EventBus& events, State& state) {
  using namespace tracking;
  // The created flag picks between the created and updated event types.
  on<EntryChanged>(events, state, [](soci::session& s, const EntryChanged& e) {
    record(s, e.workspace_id, e.created ? "time_entry.created" : "time_entry.updated",
           [&](soci::session& db) { return entry_data(db, e.entry_id); });
  });
  on<EntryDeleted>(events, state, [](soci::session& s, const EntryDeleted& e) {
    // A deleted entry cannot be read back, so its resource comes from the copy the event carries.
    record(s, e.workspace_id, "time_entry.deleted",
           [&](soci::session&) { return std::optional<json::object>(tracking::to_json(e.entry)); });
  });
  on<TimerStarted>(events, state, [](soci::session& s, const TimerStarted& e) {
    record(s, e.workspace_id, "timer.started", [&](soci::session& db) { return entry_data(db, e.entry_id); });
  });
  on<EntryFinished>(events, state, [](soci::session& s, const EntryFinished& e) {
    record(s, e.workspace_id, "timer.stopped", [&](soci::session& db) { return entry_data(db, e.entry_id); });
  });
  using catalog::ProjectCreated, catalog::ProjectUpdated, catalog::ProjectDeleted;
  // Builds the resource from the project the event carries, without reading the database.
  auto project = [](const catalog::NamedItem& p) {
    return [&p](soci::session&) { return std::optional<json::object>(catalog::project_json(p)); };
  };
  on<ProjectCreated>(events, state, [project](soci::session& s, const ProjectCreated& e) {
    record(s, e.project.workspace_id, "project.created", project(e.project));
  });
  on<ProjectUpdated>(events, state, [project](soci::session& s, const ProjectUpdated& e) {
    record(s, e.project.workspace_id, "project.updated", project(e.project));
  });
  on<ProjectDeleted>(events, state, [project](soci::session& s, const ProjectDeleted& e) {
    record(s, e.project.workspace_id, "project.deleted", project(e.project));
  });
  // Clients and week approvals are told as every change of a workspace's data is: the resource
  // as the interface answers it (as it was last, for a deletion).
  on<Changed>(events, state, [](soci::session& s, const Changed& e) {
    // rfind with position 0 is a prefix test: only kinds starting with "client." or "approval." go
    // on.
    if (e.kind.rfind("client.", 0) != 0 && e.kind.rfind("approval.", 0) != 0) return;
    if (!known_event(e.kind)) return;
    // A deletion has no after, so it falls back to before: "client.deleted" sends the client as it
    // was last.
    const auto& resource = e.after.is_object() ? e.after : e.before;
    if (!resource.is_object()) return;
    record(s, e.workspace_id, e.kind,
           [&](soci::session&) { return std::optional<json::object>(resource.as_object()); });
  });
}

// Every route needs an editor of the workspace named in the path; the test route runs outside the
// request transaction and handles its own reads and writes.
std::vector<RouteRule> routes(State& state) {
  using enum Who;
  constexpr auto path = WorkspaceFrom::path;
  constexpr auto outside = http::Execution::outside;
  return {
      {{"GET", "/api/workspaces/:id/webhooks", editor, path, Tx::read}, with(state, handle_list)},
      {{"POST", "/api/workspaces/:id/webhooks", editor, path, Tx::write}, with(state, handle_create)},
      {{"GET", "/api/workspaces/:id/webhooks/:hookId", editor, path, Tx::read}, with(state, handle_get)},
      {{"PUT", "/api/workspaces/:id/webhooks/:hookId", editor, path, Tx::write}, with(state, handle_update)},
      {{"DELETE", "/api/workspaces/:id/webhooks/:hookId", editor, path, Tx::write},
       with(state, handle_delete)},
      {{"POST", "/api/workspaces/:id/webhooks/:hookId/test", editor, path, Tx::own},
       with(state, handle_test),
       outside},
      {{"GET", "/api/workspaces/:id/webhooks/:hookId/deliveries", editor, path, Tx::read},
       with(state, handle_deliveries)},
  };
}

}  // namespace chronavel::webhooks
