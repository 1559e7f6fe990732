#pragma once
#include <optional>
#include <string>
#include <vector>

#include <soci/soci.h>

#include "core/local_time.hpp"
#include "tracking/time_entry.hpp"

namespace chronavel::goals {

// The caller's current day, week (Monday first) and month as [start, end) instants.
struct Periods {
  Millis day_start = 0, day_end = 0;
  Millis week_start = 0, week_end = 0;
  Millis month_start = 0, month_end = 0;
};
Periods periods_at(const LocalTime& local, Millis now);

struct Streak {
  long long current = 0, longest = 0;
  bool new_personal_best = false;
};
// Runs of consecutive local days with tracked time, given those days ascending. The current
// run ends today, or yesterday while today has nothing yet, so it does not fall to 0 each
// morning.
Streak streak_of_days(const std::vector<date::year_month_day>& days, date::year_month_day today);
// A member's streak in a workspace; a running entry makes its day count.
Streak streak_of(soci::session& s, const std::string& workspace_id, const std::string& user_id,
                 const LocalTime& local, Millis now);

struct Goal {
  std::string id, type;
  long long target_seconds = 0;
  std::optional<std::string> project_id, tag_id;
  bool billable = false, active = true;
  std::string project_name, project_color, tag_name, tag_color;
};
// The caller's goals in a workspace, oldest first.
std::vector<Goal> goals_of(soci::session& s, const std::string& workspace_id, const std::string& user_id);
// Seconds the goal counts among `entries` (which must cover the goal's period) in its current period.
long long goal_seconds(const Goal& g, const std::vector<tracking::TimeEntry>& entries, const Periods& p,
                       Millis now);

}  // namespace chronavel::goals
