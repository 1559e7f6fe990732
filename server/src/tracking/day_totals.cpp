/*
 * Groups entries, sorted by start time, into local calendar days. Both functions walk their input
 * once and keep the instant at which the current local day ends. Only a start at or past that
 * instant asks the LocalTime for a new date and the next midnight. Because of this, the input must
 * be sorted ascending, or one day can show up in several groups.
 */
#include "tracking/day_totals.hpp"

#include <limits>

namespace chronavel::tracking {

std::vector<DayTotal> day_totals(const std::vector<std::pair<Millis, Millis>>& spans,
                                 const LocalTime& local) {
  std::vector<DayTotal> out;
  // Converting every start to a local date is the slow part; entries come sorted, so the
  // zone is consulted once per day instead.
  Millis day_end = std::numeric_limits<Millis>::min();
  for (const auto& [start, end] : spans) {
    // The out.empty() test makes the first span open a day even if its start equals the initial
    // minimum.
    if (start >= day_end || out.empty()) {
      auto day = local.date_of(start);
      day_end = local.start_of(date::year_month_day{date::sys_days{day} + date::days{1}});
      out.push_back({format_day_key(day), 0});
    }
    long long ms = end - start;
    // Each span adds its own whole seconds, cut down, and lengths of zero or less add nothing:
    // 2500 ms adds 2, and 999 ms adds 0.
    out.back().seconds += ms > 0 ? ms / 1000 : 0;
  }
  return out;
}

std::vector<DayRun> day_runs(const std::vector<Millis>& starts, const LocalTime& local) {
  std::vector<DayRun> out;
  Millis day_end = std::numeric_limits<Millis>::min();
  for (std::size_t i = 0; i < starts.size(); ++i) {
    if (starts[i] >= day_end || out.empty()) {
      auto day = local.date_of(starts[i]);
      day_end = local.start_of(date::year_month_day{date::sys_days{day} + date::days{1}});
      // Closes the previous run just before the index that opens a new day.
      if (!out.empty()) out.back().last = i;
      out.push_back({format_day_key(day), i, i});
    }
  }
  // Starts on day 1, day 1 and day 2 give the runs [0,2) and [2,3).
  if (!out.empty()) out.back().last = starts.size();
  return out;
}

}  // namespace chronavel::tracking
