/*
 * Decides feature flag values. sync_registry inserts each FLAG_REGISTRY key that is not yet
 * stored, disabled and at 100 percent. flags_for reads every stored flag in one query, together
 * with this user's and this workspace's overrides. It then answers each registry key through
 * evaluate.
 */
#include "admin/feature_flags.hpp"

#include "core/clock.hpp"
#include "core/crypto.hpp"

namespace chronavel::admin {

bool evaluate(const FlagState& state, std::string_view flag_key, std::string_view user_id) {
  // Precedence: the user override, then the workspace override, then enabled plus rollout. An
  // override therefore applies even to a flag that is disabled.
  if (state.user_override) return *state.user_override;
  if (state.workspace_override) return *state.workspace_override;
  if (!state.enabled) return false;
  // Strict less-than: the flag is on only when the bucket for this key and user is below the
  // percentage.
  return crypto::rollout_bucket(flag_key, user_id) < state.rollout_percentage;
}

void sync_registry(db::Database& db) {
  db.write([&](soci::session& s) {
    for (const auto& def : FLAG_REGISTRY) {
      std::string id = crypto::uuid_v4();
      std::string key(def.key), description(def.description);
      // ON CONFLICT DO NOTHING leaves an existing row untouched, keeping its enabled, rollout and
      // description. The fresh id is used only when the row is new.
      long long now = now_ms();
      s << "INSERT INTO feature_flags (id, flag_key, description, enabled, rollout_percentage, created_at, "
           "updated_at) VALUES (:id, :k, :d, 0, 100, :c, :u) ON CONFLICT (flag_key) DO NOTHING",
          soci::use(id), soci::use(key), soci::use(description), soci::use(now), soci::use(now);
    }
  });
}

std::map<std::string, bool> flags_for(soci::session& s, const std::string& user_id,
                                      const std::string& workspace_id) {
  std::map<std::string, FlagState> states;
  {
    std::string key;
    int enabled = 0, rollout = 0;
    int user_value = 0, workspace_value = 0;
    soci::indicator user_ind = soci::i_null, workspace_ind = soci::i_null;
    soci::statement st =
        (s.prepare << "SELECT f.flag_key, f.enabled, f.rollout_percentage, ou.enabled, ow.enabled "
                      "FROM feature_flags f "
                      "LEFT JOIN feature_flag_overrides ou ON ou.flag_id = f.id AND ou.user_id = :u "
                      "LEFT JOIN feature_flag_overrides ow ON ow.flag_id = f.id AND ow.workspace_id = :w",
         soci::into(key), soci::into(enabled), soci::into(rollout), soci::into(user_value, user_ind),
         soci::into(workspace_value, workspace_ind), soci::use(user_id, "u"), soci::use(workspace_id, "w"));
    st.execute();
    while (st.fetch()) {
      FlagState state{enabled != 0, rollout, std::nullopt, std::nullopt};
      if (user_ind == soci::i_ok) state.user_override = user_value != 0;
      if (workspace_ind == soci::i_ok) state.workspace_override = workspace_value != 0;
      // The map is keyed by flag key, so each stored flag yields one entry.
      states[key] = state;
    }
  }
  std::map<std::string, bool> out;
  for (const auto& def : FLAG_REGISTRY) {
    std::string key(def.key);
    auto it = states.find(key);
    // A registry key with no stored row answers false, and a stored key that is missing from the
    // registry is left out of the result.
    out[key] = it != states.end() && evaluate(it->second, key, user_id);
  }
  return out;
}

}  // namespace chronavel::admin
