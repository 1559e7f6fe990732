#pragma once
// What weekly approvals announce once committed.
#include <optional>
#include <string>

namespace chronavel::periods {

// A week of a member's entries changed status: "pending" (submitted), "approved", "rejected"
// or "withdrawn". `comment` is the reviewer's reason for a rejection.
struct WeekReviewed {
  std::string workspace_id, approval_id, user_id, actor_id;
  std::string week_start;  // the Monday, YYYY-MM-DD in the workspace's zone
  std::string before_status, status;
  std::optional<std::string> comment;
};

}  // namespace chronavel::periods
