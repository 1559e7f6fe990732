#pragma once
#include <chrono>
#include <optional>
#include <string>

namespace chronavel::cli {

using Instant = std::chrono::sys_seconds;

// The name of the computer's time zone ("UTC" when it cannot be told).
std::string local_zone_name();
Instant now();
// Midnight of today, of this week's Monday, of the 1st of this month: local, as instants.
Instant start_of_today();
Instant start_of_week();
Instant start_of_month();
// "09:15" (today), "2026-12-14 09:15", "2026-12-14T09:15" (local) or an ISO 8601 instant with a
// zone; none when the text is none of these.
std::optional<Instant> parse_when(const std::string& text);
// "2026-12-14" (a local day): its midnight.
std::optional<Instant> parse_day(const std::string& text);
std::string iso(Instant t);
std::optional<Instant> from_iso(const std::string& text);
// Local "2026-12-14", "09:15".
std::string local_date(Instant t);
std::string local_clock(Instant t);
// "1:05" (hours and minutes) of a number of seconds.
std::string hours(long long seconds);

}  // namespace chronavel::cli
