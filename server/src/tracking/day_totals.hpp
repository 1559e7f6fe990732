#pragma once
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "core/local_time.hpp"

namespace chronavel::tracking {

struct DayTotal {
  std::string date;  // local day key
  long long seconds = 0;
};

// Sums finished entries by the local day of their start. `spans` are (start, end) sorted by
// start; each entry counts its whole seconds, as its own duration does.
std::vector<DayTotal> day_totals(const std::vector<std::pair<Millis, Millis>>& spans, const LocalTime& local);

// The same day rule for callers that need more than one sum per day (counts, per-project
// totals): cuts `starts`, sorted ascending, into runs of consecutive items that start on one
// local day. Each run covers the indices [first, last).
struct DayRun {
  std::string date;  // local day key
  std::size_t first = 0, last = 0;
};
std::vector<DayRun> day_runs(const std::vector<Millis>& starts, const LocalTime& local);

}  // namespace chronavel::tracking
