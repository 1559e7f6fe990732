#pragma once
#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <soci/soci.h>

#include "db/database.hpp"

namespace chronavel::admin {

struct FlagDefinition {
  std::string_view key;
  std::string_view description;
};

// Every flag the pages may test. A key missing here is never answered, whatever is stored.
inline constexpr std::array<FlagDefinition, 1> FLAG_REGISTRY = {{
    {"bug-report",
     "Shows \"Report Bug\" in the sidebar, which sends a bug report with a session recording tag."},
}};

struct FlagState {
  bool enabled = false;
  int rollout_percentage = 100;
  std::optional<bool> user_override;
  std::optional<bool> workspace_override;
};

// A user override beats a workspace override, which beats the rollout of an enabled flag.
bool evaluate(const FlagState& state, std::string_view flag_key, std::string_view user_id);

// Adds registry flags missing from the database (off by default); keeps stored settings.
void sync_registry(db::Database& db);

// key → value for one user acting in one workspace.
std::map<std::string, bool> flags_for(soci::session& s, const std::string& user_id,
                                      const std::string& workspace_id);

}  // namespace chronavel::admin
