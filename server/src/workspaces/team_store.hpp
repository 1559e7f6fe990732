#pragma once
#include <optional>
#include <string>
#include <vector>

#include <soci/soci.h>

#include "core/clock.hpp"

namespace chronavel::workspaces {

// What the team overview reads of a tracked entry.
struct Span {
  std::string user_id;
  std::optional<std::string> project_id;
  Millis start = 0, end = 0;
};
// Entries of the workspace that start in [from, to), by start; a running one ends now.
std::vector<Span> spans_between(soci::session& s, const std::string& workspace_id, Millis from, Millis to,
                                Millis now);

// A current member's timer running in the workspace.
struct RunningTimer {
  std::string user_id, user_name, email, description;
  std::optional<std::string> project_name, project_color;
  Millis start = 0;
};
// Oldest first, then by member.
std::vector<RunningTimer> running_timers(soci::session& s, const std::string& workspace_id);

// A project's name and colour as stored; none when there is no such project.
struct ProjectLabel {
  std::optional<std::string> name, color;
};
std::optional<ProjectLabel> project_label(soci::session& s, const std::string& project_id);

}  // namespace chronavel::workspaces
