#pragma once
#include <optional>
#include <string>
#include <string_view>

#include <date/tz.h>

#include "core/clock.hpp"

namespace chronavel {

// Local calendar days in the caller's time zone: day keys, weeks (Monday first), months.
class LocalTime {
 public:
  // Unknown names fall back to UTC.
  explicit LocalTime(const std::string& zone_name);

  const date::time_zone* zone() const { return zone_; }
  date::year_month_day date_of(Millis instant) const;
  // "YYYY-MM-DD" of the local day holding the instant.
  std::string day_key(Millis instant) const;
  // The instant at which a local day begins (days may last 23 or 25 hours).
  Millis start_of(date::year_month_day day) const;
  Millis start_of_day(Millis instant) const { return start_of(date_of(instant)); }
  Millis start_of_month(Millis instant) const;
  Millis start_of_next_month(Millis instant) const;
  Millis start_of_week(Millis instant) const;  // Monday

 private:
  const date::time_zone* zone_;
};

// "YYYY-MM-DD" that names a real calendar date.
std::optional<date::year_month_day> parse_day_key(std::string_view text);
std::string format_day_key(date::year_month_day day);

}  // namespace chronavel
