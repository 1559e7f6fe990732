/*
 * Gives each ascending instant its local day key, looking up the zone only when an instant reaches
 * the next local midnight.
 */
#include "reports/day_keys.hpp"

#include <limits>

namespace chronavel::reports {

std::vector<std::string> day_keys_of(const std::vector<Millis>& sorted_starts, const LocalTime& local) {
  std::vector<std::string> out;
  out.reserve(sorted_starts.size());
  Millis day_end = std::numeric_limits<Millis>::min();
  std::string key;
  for (Millis start : sorted_starts) {
    // The first instant always computes its day; later ones reuse the key until they reach
    // day_end.
    if (start >= day_end || out.empty()) {
      auto day = local.date_of(start);
      day_end = local.start_of(date::year_month_day{date::sys_days{day} + date::days{1}});
      key = format_day_key(day);
    }
    out.push_back(key);
  }
  return out;
}

}  // namespace chronavel::reports
