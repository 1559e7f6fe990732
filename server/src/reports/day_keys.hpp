#pragma once
#include <string>
#include <vector>

#include "core/local_time.hpp"

namespace chronavel::reports {

// The local day key of each instant, for instants sorted ascending: the same day rule as the
// day totals (an entry belongs to the local day on which it starts), one zone lookup per day.
std::vector<std::string> day_keys_of(const std::vector<Millis>& sorted_starts, const LocalTime& local);

}  // namespace chronavel::reports
