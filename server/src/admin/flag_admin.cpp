// Administrators switch flags and set overrides. Every change is written straight to the
// database, which `flags_for` reads on each request: every service process sees it at once.
#include <boost/json.hpp>

#include "account/store.hpp"
#include "admin/feature_flags.hpp"
#include "admin/handlers.hpp"
#include "admin/store.hpp"
#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "core/errors.hpp"

namespace chronavel::admin {

namespace json = boost::json;
using http::Response;

namespace {

// A linear scan; the registry is a small constexpr array.
bool in_registry(const std::string& key) {
  for (const auto& def : FLAG_REGISTRY)
    if (def.key == key) return true;
  return false;
}

// The flag's key; 404 for an id that is unknown or not a flag of the registry.
std::string require_flag(soci::session& s, const std::string& id) {
  // A stored flag whose key is no longer in the registry is treated like an unknown id, so it can
  // be neither changed nor given overrides.
  auto key = flag_key_of(s, id);
  if (!key || !in_registry(*key)) not_found("This feature flag does not exist.");
  return *key;
}

json::object override_json(const std::string& id, const std::optional<std::string>& user_id,
                           const std::optional<std::string>& workspace_id, bool enabled) {
  // Both userId and workspaceId are always present, and exactly the one that does not apply is
  // null.
  json::object o{{"id", id}, {"enabled", enabled}};
  o["userId"] = user_id ? json::value(*user_id) : json::value(nullptr);
  o["workspaceId"] = workspace_id ? json::value(*workspace_id) : json::value(nullptr);
  return o;
}

}  // namespace

Response handle_list_flags(Context& c) {
  return c.tx([&](soci::session& s) {
    std::map<std::string, StoredFlag> rows;
    // Stored rows are indexed by key, so the registry loop below can look each one up.
    for (auto& f : stored_flags(s)) rows[f.key] = std::move(f);
    // The registry decides which flags exist and in which order they are listed.
    json::array out;
    for (const auto& def : FLAG_REGISTRY) {
      auto it = rows.find(std::string(def.key));
      // A registry key with no stored row yet is skipped rather than listed with made-up values.
      if (it == rows.end()) continue;
      const auto& r = it->second;
      json::object o{{"id", r.id},
                     {"key", def.key},
                     {"enabled", r.enabled},
                     {"rolloutPercentage", r.rollout},
                     {"overrideCount", r.overrides}};
      // A NULL or empty description is left out of the object, because stored_flags turns NULL
      // into an empty string.
      if (!r.description.empty()) o["description"] = r.description;
      out.push_back(std::move(o));
    }
    return Response::json(std::move(out));
  });
}

Response handle_update_flag(Context& c) {
  const auto& body = c.json();
  auto enabled = body.optional_bool("enabled");
  auto rollout = body.optional_int("rolloutPercentage");
  // Either field alone is enough. Each field present is written, and an absent one keeps its
  // stored value.
  if (!enabled && !rollout) bad_request("Send enabled, rolloutPercentage or both.");
  // The range check runs before the cast to int below, so only values from 0 to 100 reach
  // set_flag_rollout.
  if (rollout && (*rollout < 0 || *rollout > 100))
    bad_request("rolloutPercentage must be a whole number from 0 to 100.");
  const auto& id = c.params.at("id");
  return c.tx([&](soci::session& s) {
    // The 404 for an unknown flag comes before any write.
    require_flag(s, id);
    long long now = now_ms();
    if (enabled) set_flag_enabled(s, id, *enabled, now);
    if (rollout) set_flag_rollout(s, id, static_cast<int>(*rollout), now);
    return Response::json(json::object{{"ok", true}});
  });
}

Response handle_list_overrides(Context& c) {
  const auto& flag_id = c.params.at("id");
  return c.tx([&](soci::session& s) {
    require_flag(s, flag_id);
    json::array out;
    for (const auto& o : overrides_of(s, flag_id))
      out.push_back(override_json(o.id, o.user_id, o.workspace_id, o.enabled));
    return Response::json(std::move(out));
  });
}

Response handle_add_override(Context& c) {
  const auto& body = c.json();
  auto user_id = body.optional_string("userId");
  auto workspace_id = body.optional_string("workspaceId");
  auto enabled = body.optional_bool("enabled");
  // Exactly one target is accepted: both fields present or neither present is refused.
  if (user_id.has_value() == workspace_id.has_value()) bad_request("Send either userId or workspaceId.");
  if (!enabled) bad_request("enabled is required.");
  const bool for_user = user_id.has_value();
  const std::string target = for_user ? *user_id : *workspace_id;
  const auto& flag_id = c.params.at("id");
  return c.tx([&](soci::session& s) {
    require_flag(s, flag_id);
    // An unknown target is a 400 rather than a 404, since the resource in the path is the flag.
    bool found = for_user ? account::user_exists(s, target) : workspace_exists(s, target);
    if (!found) bad_request(for_user ? "No user has this id." : "No workspace has this id.");
    // Only one of user_id and workspace_id is filled, which is the form save_override expects. The
    // id is left empty for the store to assign.
    FlagOverride o{{}, {}, {}, *enabled};
    (for_user ? o.user_id : o.workspace_id) = target;
    // save_override upserts. A second override for the same target updates enabled and returns the
    // existing row's id, and the answer is still 201.
    auto stored_id = save_override(s, flag_id, o, now_ms());
    return Response::json(override_json(stored_id, o.user_id, o.workspace_id, *enabled), 201);
  });
}

Response handle_remove_override(Context& c) {
  const auto& flag_id = c.params.at("id");
  const auto& override_id = c.params.at("overrideId");
  return c.tx([&](soci::session& s) {
    require_flag(s, flag_id);
    // The delete also matches the flag id, so the id of an override that belongs to another flag
    // answers 404.
    if (!delete_override(s, flag_id, override_id)) not_found("This override does not exist.");
    return Response::json(json::object{{"ok", true}});
  });
}

}  // namespace chronavel::admin
