// Administrators switch flags and set overrides. Every change is written straight to the
// database, which `flags_for` reads on each request: every service process sees it at once.
#include <boost/json.hpp>

#include "admin/feature_flags.hpp"
#include "admin/handlers.hpp"
#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "core/errors.hpp"

namespace chronavel::admin {

namespace json = boost::json;
using http::Response;

namespace {

bool in_registry(const std::string& key) {
  for (const auto& def : FLAG_REGISTRY)
    if (def.key == key) return true;
  return false;
}

// The flag's key; 404 for an id that is unknown or not a flag of the registry.
std::string require_flag(soci::session& s, const std::string& id) {
  std::string key;
  s << "SELECT flag_key FROM feature_flags WHERE id = :id", soci::into(key), soci::use(id);
  if (!s.got_data() || !in_registry(key)) not_found("This feature flag does not exist.");
  return key;
}

json::object override_json(const std::string& id, const std::optional<std::string>& user_id,
                           const std::optional<std::string>& workspace_id, bool enabled) {
  json::object o{{"id", id}, {"enabled", enabled}};
  o["userId"] = user_id ? json::value(*user_id) : json::value(nullptr);
  o["workspaceId"] = workspace_id ? json::value(*workspace_id) : json::value(nullptr);
  return o;
}

}  // namespace

Response handle_list_flags(Context& c) {
  return c.tx([&](soci::session& s) {
    struct Row {
      std::string id, description;
      bool enabled = false;
      int rollout = 100, overrides = 0;
    };
    std::map<std::string, Row> rows;
    std::string id, key, description;
    soci::indicator description_ind = soci::i_null;
    int enabled = 0, rollout = 0, overrides = 0;
    soci::statement st =
        (s.prepare << "SELECT f.id, f.flag_key, f.description, f.enabled, f.rollout_percentage, "
                      "(SELECT COUNT(*) FROM feature_flag_overrides o WHERE o.flag_id = f.id) "
                      "FROM feature_flags f",
         soci::into(id), soci::into(key), soci::into(description, description_ind), soci::into(enabled),
         soci::into(rollout), soci::into(overrides));
    st.execute();
    while (st.fetch())
      rows[key] = {id, description_ind == soci::i_ok ? description : std::string(), enabled != 0, rollout,
                   overrides};
    // The registry decides which flags exist and in which order they are listed.
    json::array out;
    for (const auto& def : FLAG_REGISTRY) {
      auto it = rows.find(std::string(def.key));
      if (it == rows.end()) continue;
      const auto& r = it->second;
      json::object o{{"id", r.id},
                     {"key", def.key},
                     {"enabled", r.enabled},
                     {"rolloutPercentage", r.rollout},
                     {"overrideCount", r.overrides}};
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
  if (!enabled && !rollout) bad_request("Send enabled, rolloutPercentage or both.");
  if (rollout && (*rollout < 0 || *rollout > 100))
    bad_request("rolloutPercentage must be a whole number from 0 to 100.");
  const auto& id = c.params.at("id");
  return c.tx([&](soci::session& s) {
    require_flag(s, id);
    long long now = now_ms();
    if (enabled) {
      int e = *enabled ? 1 : 0;
      s << "UPDATE feature_flags SET enabled = :e, updated_at = :u WHERE id = :id", soci::use(e),
          soci::use(now), soci::use(id);
    }
    if (rollout) {
      int r = static_cast<int>(*rollout);
      s << "UPDATE feature_flags SET rollout_percentage = :r, updated_at = :u WHERE id = :id", soci::use(r),
          soci::use(now), soci::use(id);
    }
    return Response::json(json::object{{"ok", true}});
  });
}

Response handle_list_overrides(Context& c) {
  const auto& flag_id = c.params.at("id");
  return c.tx([&](soci::session& s) {
    require_flag(s, flag_id);
    std::string id, user_id, workspace_id;
    soci::indicator user_ind = soci::i_null, workspace_ind = soci::i_null;
    int enabled = 0;
    soci::statement st =
        (s.prepare << "SELECT id, user_id, workspace_id, enabled FROM feature_flag_overrides "
                      "WHERE flag_id = :f ORDER BY created_at, id",
         soci::into(id), soci::into(user_id, user_ind), soci::into(workspace_id, workspace_ind),
         soci::into(enabled), soci::use(flag_id));
    st.execute();
    json::array out;
    while (st.fetch())
      out.push_back(override_json(id, user_ind == soci::i_ok ? std::optional(user_id) : std::nullopt,
                                  workspace_ind == soci::i_ok ? std::optional(workspace_id) : std::nullopt,
                                  enabled != 0));
    return Response::json(std::move(out));
  });
}

Response handle_add_override(Context& c) {
  const auto& body = c.json();
  auto user_id = body.optional_string("userId");
  auto workspace_id = body.optional_string("workspaceId");
  auto enabled = body.optional_bool("enabled");
  if (user_id.has_value() == workspace_id.has_value()) bad_request("Send either userId or workspaceId.");
  if (!enabled) bad_request("enabled is required.");
  const bool for_user = user_id.has_value();
  const std::string target = for_user ? *user_id : *workspace_id;
  const auto& flag_id = c.params.at("id");
  return c.tx([&](soci::session& s) {
    require_flag(s, flag_id);
    int found = 0;
    if (for_user)
      s << "SELECT COUNT(*) FROM users WHERE id = :id", soci::into(found), soci::use(target);
    else
      s << "SELECT COUNT(*) FROM workspaces WHERE id = :id", soci::into(found), soci::use(target);
    if (found == 0) bad_request(for_user ? "No user has this id." : "No workspace has this id.");
    std::string id = crypto::uuid_v4();
    int e = *enabled ? 1 : 0;
    long long now = now_ms();
    // A second override for the same target replaces the value of the first.
    std::string column = for_user ? "user_id" : "workspace_id";
    s << "INSERT INTO feature_flag_overrides (id, flag_id, " + column +
             ", enabled, created_at) "
             "VALUES (:id, :f, :t, :e, :c) ON CONFLICT (flag_id, " +
             column + ") DO UPDATE SET enabled = excluded.enabled",
        soci::use(id), soci::use(flag_id), soci::use(target), soci::use(e), soci::use(now);
    std::string stored_id;
    s << "SELECT id FROM feature_flag_overrides WHERE flag_id = :f AND " + column + " = :t",
        soci::into(stored_id), soci::use(flag_id), soci::use(target);
    std::optional<std::string> u, w;
    (for_user ? u : w) = target;
    return Response::json(override_json(stored_id, u, w, *enabled), 201);
  });
}

Response handle_remove_override(Context& c) {
  const auto& flag_id = c.params.at("id");
  const auto& override_id = c.params.at("overrideId");
  return c.tx([&](soci::session& s) {
    require_flag(s, flag_id);
    soci::statement st = (s.prepare << "DELETE FROM feature_flag_overrides WHERE id = :id AND flag_id = :f",
                          soci::use(override_id), soci::use(flag_id));
    st.execute(true);
    if (st.get_affected_rows() == 0) not_found("This override does not exist.");
    return Response::json(json::object{{"ok", true}});
  });
}

}  // namespace chronavel::admin
