/*
 * Builds the workspace routes and answers them: listing, reading, creating, updating and deleting
 * workspaces, and listing members. Every workspace answer comes from answer_of, so list, get,
 * create and update, and the before and after of update events, all share one shape. Create and
 * update both validate through apply_fields and keep names distinct through refuse_taken_name,
 * which runs under the caller's user row lock. Change events are sent only after c.tx has
 * returned, so a transaction that throws reports nothing.
 */
#include "workspaces/routes.hpp"

#include <algorithm>

#include <boost/json.hpp>

#include "access/authentication.hpp"
#include "access/request_time_zone.hpp"
#include "access/workspace_access.hpp"
#include "account/rules.hpp"
#include "core/crypto.hpp"
#include "core/errors.hpp"
#include "core/json_body.hpp"
#include "core/text.hpp"
#include "core/time_zones.hpp"
#include "pipeline/pipeline.hpp"
#include "tracking/rounding.hpp"
#include "workspaces/events.hpp"
#include "workspaces/locks.hpp"
#include "workspaces/store.hpp"
#include "workspaces/team.hpp"

namespace chronavel::workspaces {

namespace json = boost::json;
using http::PathParams;
using http::Request;
using http::Response;

namespace {

// A workspace as answered: its stored fields, its rounding rule and its closed periods as they
// stand at `now`.
json::object answer_of(soci::session& s, const Workspace& w, Millis now) {
  auto o = to_json(w);
  o["rounding"] = tracking::to_json(tracking::workspace_rounding(s, w.id));
  // The effective lock is worked out from the settings and `now`. The same stored settings can
  // therefore answer a later date on a later request, as more months pass their auto_lock_days.
  add_lock_json(o, read_lock_settings(s, w.id), effective_lock(s, w.id, now));
  return o;
}

// Applies the fields present in the body; every present field is validated.
void apply_fields(const JsonBody& body, Workspace& w) {
  // Each field is checked only when present. An absent field leaves w as it was, which is why
  // create must demand name and slug itself.
  if (auto name = body.optional_string("name")) {
    // Emptiness and the 100-character limit are judged on the trimmed name, so a name made only of
    // spaces is refused.
    auto trimmed = account::trim(*name);
    if (trimmed.empty()) bad_request("Workspace name is required.");
    if (account::utf8_length(trimmed) > 100) bad_request("Workspace name must be at most 100 characters.");
    w.name = *name;
  }
  if (auto slug = body.optional_string("slug")) {
    if (!valid_slug(*slug))
      bad_request("The slug may hold only lowercase letters, numbers and hyphens (at most " +
                  std::to_string(kMaxSlugLength) + ").");
    w.slug = *slug;
  }
  // nullable_string tells an absent description, which changes nothing, from an explicit null,
  // which clears it. Only a string is held to 2000 characters.
  if (auto description = body.nullable_string("description")) {
    if (*description && account::utf8_length(**description) > 2000)
      bad_request("The description must be at most 2000 characters.");
    w.description = *description;
  }
  if (auto currency = body.optional_string("currency")) {
    if (!valid_currency(*currency)) bad_request("currency must be a three-letter ISO 4217 code such as CZK.");
    w.currency = *currency;
  }
  if (auto zone = body.optional_string("timeZone")) {
    if (!valid_time_zone(*zone))
      bad_request("timeZone must be a time zone name such as Europe/Prague or UTC.");
    w.time_zone = *zone;
  }
}

// Workspaces are told apart by name among those a person is in, as the switcher lists them
// (case and surrounding spaces aside); the caller holds their own user row lock, so two creates
// of one name cannot both pass. Workspaces named alike before stay.
void refuse_taken_name(soci::session& s, const std::string& user_id, const std::string& name,
                       const std::string& except_id) {
  // Names compare by text::name_key. except_id lets an update keep its own name; on create it is
  // the fresh id, so nothing is excepted.
  auto key = text::name_key(name);
  for (const auto& w : list_for_user(s, user_id))
    if (w.id != except_id && text::name_key(w.name) == key)
      conflict("A workspace named \"" + w.name + "\" already exists.");
}

constexpr std::string_view kSlugTaken = "That slug is already taken. Please choose another.";

Response handle_list(Context& c) {
  return c.tx([&](soci::session& s) {
    const auto& user = c.user;
    json::array out;
    for (const auto& w : list_for_user(s, user.id)) out.push_back(answer_of(s, w, c.now()));
    return Response::json(std::move(out));
  });
}

Response handle_get(Context& c) {
  return c.tx([&](soci::session& s) {
    const auto& user = c.user;
    const auto& access = c.access;
    return Response::json(answer_of(s, *find_for_user(s, access.workspace_id, user.id), c.now()));
  });
}

Response handle_create(Context& c) {
  const auto& user = c.user;
  const auto& body = c.json();
  // Read here only to insist that both are present, since apply_fields skips absent fields.
  body.required_string("name");
  body.required_string("slug");
  Workspace w;
  apply_fields(body, w);
  std::optional<tracking::RoundingRule> rounding;
  // The rounding rule is read before the transaction, so a bad rule is refused before anything is
  // written.
  if (const auto* r = body.object().if_contains("rounding")) rounding = tracking::read_rule(*r);
  w.name = account::trim(w.name);
  w.id = crypto::uuid_v4();
  w.personal = false;
  // A team starts in the zone of the person who makes it, unless the body names one.
  if (!body.has("timeZone")) w.time_zone = account::request_time_zone(c.request);
  // db::conflict_on is given the slug column and kSlugTaken, so the failure insert throws on a
  // taken slug is answered with that text.
  auto created = db::conflict_on({"slug"}, kSlugTaken, [&] {
    return c.tx([&](soci::session& s) {
      // The user row is locked before the name check. Two creates by one person then run one after
      // the other, and the second sees the first's name.
      c.db.lock_row(s, db::Table::users, user.id);
      refuse_taken_name(s, user.id, w.name, w.id);
      insert(s, w, user.id);
      if (rounding) tracking::save_workspace_rounding(s, w.id, rounding);
      return answer_of(s, *find_for_user(s, w.id, user.id), c.now());
    });
  });
  // Sent after the transaction has returned, with no before state and the full answer as the after
  // state.
  c.changed({w.id, "workspace.created", "workspace", w.id, nullptr, created});
  return Response::json(std::move(created), 201);
}

Response handle_update(Context& c) {
  const auto& user = c.user;
  const auto& body = c.json();
  const auto* rounding = body.object().if_contains("rounding");
  // Read before the transaction, so a bad rounding value is refused before any row is locked.
  auto rule = rounding ? tracking::read_rule(*rounding) : std::nullopt;
  json::value before;
  std::optional<WorkspaceLocked> lock_set;
  auto updated = db::conflict_on({"slug"}, kSlugTaken, [&] {
    return c.tx([&](soci::session& s) {
      const auto& access = c.access;
      // The user row guards name checks across this person's workspaces. It is locked only when
      // the body names a name, and always ahead of the workspace row.
      if (body.has("name")) c.db.lock_row(s, db::Table::users, user.id);
      // Locked before it is read, so two saves of different fields both stay.
      c.db.lock_row(s, db::Table::workspaces, access.workspace_id);
      auto w = *find_for_user(s, access.workspace_id, user.id);
      // Taken from the row as read, before apply_fields changes it; it becomes the event's prior
      // state.
      before = answer_of(s, w, c.now());
      apply_fields(body, w);
      if (body.has("name")) refuse_taken_name(s, user.id, w.name, w.id);
      update(s, w);
      if (rounding) tracking::save_workspace_rounding(s, w.id, rule);
      // Cleared at the start of each run of this body, so any value in lock_set comes from the run
      // whose answer is returned.
      lock_set.reset();
      if (names_lock_fields(body)) {
        auto locks = read_lock_settings(s, w.id);
        auto was = locks;
        apply_lock_fields(body, locks);
        save_lock_settings(s, w.id, locks);
        // The settings as read and as saved are both kept, so the lock event carries the whole
        // change.
        lock_set = WorkspaceLocked{w.id, user.id, lock_json(was), lock_json(locks)};
      }
      return answer_of(s, w, c.now());
    });
  });
  // Announced after c.tx has returned, so a transaction that throws announces nothing.
  if (lock_set) c.announce(std::move(*lock_set));
  c.changed({c.access.workspace_id, "workspace.updated", "workspace", c.access.workspace_id,
             std::move(before), updated});
  return Response::json(std::move(updated));
}

Response handle_delete(Context& c) {
  c.tx([&](soci::session& s) {
    const auto& access = c.access;
    if (access.personal) bad_request("A personal workspace cannot be deleted.");
    // Its log goes with it (the events belong to the workspace), so nothing is recorded.
    remove(s, access.workspace_id);
  });
  return Response::json(json::object{{"ok", true}});
}

Response handle_members(Context& c) {
  return c.tx([&](soci::session& s) {
    const auto& access = c.access;
    auto members = members_of(s, access.workspace_id);
    // Owners first, then admins, members, viewers; by name within a role.
    std::sort(members.begin(), members.end(), [](const Member& a, const Member& b) {
      // Roles compare by Role's declared order. Equal names fall back to the id, so two members
      // with the same name always come out in the same order.
      if (a.role != b.role) return a.role < b.role;
      return a.name != b.name ? a.name < b.name : a.id < b.id;
    });
    json::array out;
    for (const auto& m : members)
      out.push_back(json::object{{"userId", m.id},
                                 {"userName", m.name.empty() ? json::value(nullptr) : json::value(m.name)},
                                 {"userEmail", m.email},
                                 {"role", role_name(m.role)}});
    return Response::json(std::move(out));
  });
}

}  // namespace

std::vector<RouteRule> routes(State& svc) {
  using enum Who;
  constexpr auto none = WorkspaceFrom::none, path = WorkspaceFrom::path;
  // Each rule names the method, the path, who may call it, where the workspace id comes from and
  // whether the transaction writes. Member, invitation and dashboard routes are appended after
  // these.
  std::vector<RouteRule> rules{
      {{"GET", "/api/workspaces", signed_in, none, Tx::read}, handle_list},
      {{"POST", "/api/workspaces", signed_in, none, Tx::write}, handle_create},
      {{"GET", "/api/workspaces/:id", member, path, Tx::read}, handle_get},
      {{"PUT", "/api/workspaces/:id", editor, path, Tx::write}, handle_update},
      {{"DELETE", "/api/workspaces/:id", owner, path, Tx::write}, handle_delete},
      {{"GET", "/api/workspaces/:id/members", member, path, Tx::read}, handle_members},
  };
  append(rules, member_routes(svc));
  append(rules, invitation_routes(svc));
  append(rules, dashboard_routes(svc));
  return rules;
}

}  // namespace chronavel::workspaces
