/*
 * Builds the per-day figures of the calendar month report. sum_by_day groups one sorted list of
 * blocks into local days through tracking::day_runs, adding up seconds, a count and seconds per
 * project. month_days runs it for the tracked and the planned blocks and merges both into one row
 * per date.
 */
#include "calendar/month_report.hpp"

#include <algorithm>
#include <map>

#include "tracking/day_totals.hpp"

namespace chronavel::calendar {

namespace {

struct DaySums {
  long long seconds = 0, count = 0;
  std::vector<ProjectTotal> projects;
};

// Sums one list by the day rule of the day totals, per day and per project of each day.
std::map<std::string, DaySums> sum_by_day(const std::vector<Block>& blocks, const LocalTime& local) {
  std::vector<Millis> starts;
  starts.reserve(blocks.size());
  for (const auto& b : blocks) starts.push_back(b.start);
  std::map<std::string, DaySums> out;
  // Each run covers the blocks [first, last) that start on run.date, so the blocks must be sorted
  // by start, the same order as the starts passed here.
  for (const auto& run : tracking::day_runs(starts, local)) {
    auto& day = out[run.date];
    for (auto i = run.first; i < run.last; ++i) {
      const auto& b = blocks[i];
      // Whole seconds. A block whose end is not after its start counts as zero seconds but still
      // adds to the count.
      long long seconds = b.end > b.start ? (b.end - b.start) / 1000 : 0;
      day.seconds += seconds;
      day.count += 1;
      auto it = std::find_if(day.projects.begin(), day.projects.end(),
                             [&](const ProjectTotal& p) { return p.project_id == b.project_id; });
      if (it == day.projects.end())
        day.projects.push_back({b.project_id, seconds});
      else
        it->seconds += seconds;
    }
    // Largest project first. The sort is stable, so equal totals keep the order in which their
    // projects first appeared.
    std::stable_sort(day.projects.begin(), day.projects.end(),
                     [](const ProjectTotal& a, const ProjectTotal& b) { return a.seconds > b.seconds; });
  }
  return out;
}

}  // namespace

std::vector<CalendarDay> month_days(const std::vector<Block>& tracked, const std::vector<Block>& planned,
                                    const LocalTime& local) {
  // Keyed by the date text, so the output follows that text's order. A day with only plans gets
  // zero tracked figures.
  std::map<std::string, CalendarDay> days;
  for (auto& [date, sums] : sum_by_day(tracked, local)) {
    auto& d = days[date];
    d.date = date;
    d.tracked_seconds = sums.seconds;
    d.tracked_count = sums.count;
    d.tracked_projects = std::move(sums.projects);
  }
  for (auto& [date, sums] : sum_by_day(planned, local)) {
    auto& d = days[date];
    d.date = date;
    d.planned_seconds = sums.seconds;
    d.planned_count = sums.count;
    d.planned_projects = std::move(sums.projects);
  }
  std::vector<CalendarDay> out;
  out.reserve(days.size());
  for (auto& [date, day] : days) out.push_back(std::move(day));
  return out;
}

}  // namespace chronavel::calendar
