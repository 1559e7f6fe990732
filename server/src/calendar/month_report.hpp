#pragma once
#include <string>
#include <vector>

#include "core/local_time.hpp"

namespace chronavel::calendar {

// One tracked or planned block as the month report reads it; `project_id` is empty without one.
struct Block {
  Millis start = 0;
  Millis end = 0;
  std::string project_id;
};

struct ProjectTotal {
  std::string project_id;  // empty: no project
  long long seconds = 0;
};

struct CalendarDay {
  std::string date;
  long long tracked_seconds = 0, tracked_count = 0;
  long long planned_seconds = 0, planned_count = 0;
  std::vector<ProjectTotal> tracked_projects, planned_projects;  // largest first
};

// Days that hold tracked or planned blocks, in date order. Each block counts on the local day
// it starts, with its whole seconds; both lists must be sorted by start.
std::vector<CalendarDay> month_days(const std::vector<Block>& tracked, const std::vector<Block>& planned,
                                    const LocalTime& local);

}  // namespace chronavel::calendar
