#pragma once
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

}  // namespace chronavel::tracking
