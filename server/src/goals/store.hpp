#pragma once
#include <optional>
#include <string>

#include <soci/soci.h>

namespace chronavel::goals {

// What a goal counts, as its owner chose it; `scope` is the key that makes one goal per type
// and scope ("", "billable", "project:<id>" or "tag:<id>").
struct GoalTarget {
  std::string type;
  long long target_seconds = 0;
  std::optional<std::string> project_id, tag_id;
  bool billable = false;
  std::string scope;
};

// Creates the goal, or gives the owner's goal of the same type and scope the new target (and
// makes it active again). Answers the goal's id.
std::string save_goal(soci::session& s, const std::string& workspace_id, const std::string& user_id,
                      const GoalTarget& goal, long long now);
// Whether the owner had such a goal in the workspace.
bool delete_goal(soci::session& s, const std::string& workspace_id, const std::string& user_id,
                 const std::string& id);

}  // namespace chronavel::goals
