#pragma once
#include <optional>
#include <string>
#include <vector>

#include <soci/soci.h>

namespace chronavel::admin {

// A stored feature flag with the number of its overrides.
struct StoredFlag {
  std::string id, key, description;
  bool enabled = false;
  int rollout = 100, overrides = 0;
};
std::vector<StoredFlag> stored_flags(soci::session& s);
// The key of the flag with `id`, whether the registry knows it or not.
std::optional<std::string> flag_key_of(soci::session& s, const std::string& id);
void set_flag_enabled(soci::session& s, const std::string& id, bool enabled, long long now);
void set_flag_rollout(soci::session& s, const std::string& id, int rollout, long long now);

// Whether a workspace has this id (overrides may name any workspace).
bool workspace_exists(soci::session& s, const std::string& workspace_id);

// An override of a flag for one user or one workspace.
struct FlagOverride {
  std::string id;
  std::optional<std::string> user_id, workspace_id;
  bool enabled = false;
};
// Oldest first.
std::vector<FlagOverride> overrides_of(soci::session& s, const std::string& flag_id);
// Stores the override; a second one for the same target replaces the value of the first.
// Answers the stored override's id.
std::string save_override(soci::session& s, const std::string& flag_id, const FlagOverride& override_,
                          long long now);
// Whether the flag had such an override.
bool delete_override(soci::session& s, const std::string& flag_id, const std::string& override_id);

// A bug report as administrators list it, with its sender.
struct BugReport {
  std::string id, user_name, user_email, description, page_url;
  std::optional<std::string> recording_url;
  long long created_at = 0;
};
void insert_bug_report(soci::session& s, const std::string& id, const std::string& user_id,
                       const std::string& description, const std::string& page_url,
                       const std::optional<std::string>& recording_url, long long now);
// Newest first.
std::vector<BugReport> bug_reports(soci::session& s);

}  // namespace chronavel::admin
