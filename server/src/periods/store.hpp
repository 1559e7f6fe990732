#pragma once
#include <optional>
#include <string>
#include <vector>

#include <soci/soci.h>

#include "core/clock.hpp"

namespace chronavel::periods {

// A member's week sent for approval.
struct Approval {
  std::string id, workspace_id, user_id, user_name;
  std::string week_start;  // the Monday, YYYY-MM-DD
  std::string status;      // pending, approved, rejected, withdrawn
  std::optional<std::string> comment;
  std::string submitted_by;
  Millis submitted_at = 0;
  std::optional<std::string> decided_by;
  std::optional<Millis> decided_at;
};

struct ApprovalFilter {
  std::string workspace_id;
  std::optional<std::string> status, user_id;
  std::optional<std::string> from, to;  // week starts, inclusive
};

std::optional<Approval> find_approval(soci::session& s, const std::string& id);
std::optional<Approval> find_week(soci::session& s, const std::string& workspace_id,
                                  const std::string& user_id, const std::string& week_start);
std::vector<Approval> list_approvals(soci::session& s, const ApprovalFilter& f);
void insert_approval(soci::session& s, const Approval& a);
void save_approval(soci::session& s, const Approval& a);
// The Mondays of a member's weeks that are closed to them: submitted or approved.
std::vector<std::string> closed_weeks(soci::session& s, const std::string& workspace_id,
                                      const std::string& user_id);

}  // namespace chronavel::periods
