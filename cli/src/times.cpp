/*
 * Converts between whole-second UTC instants and the computer's local calendar with the date/tz
 * library. Every local conversion goes through zone(), which falls back to UTC when the local zone
 * cannot be found. Local midnights and wall-clock times resolve a doubled or skipped local time
 * with choose::earliest instead of throwing. parse_when tries a bare clock time, then a local date
 * and time, then an ISO instant. iso writes UTC with a Z suffix, and hours writes H:MM.
 */
#include "times.hpp"

#include <regex>
#include <sstream>

#include <date/date.h>
#include <date/tz.h>

namespace chronavel::cli {

namespace {

const date::time_zone* zone() {
  try {
    return date::current_zone();
  } catch (const std::exception&) {
    // Used when the computer's zone cannot be found.
    return date::locate_zone("UTC");
  }
}

Instant local_midnight(date::local_days day) {
  // choose::earliest picks an instant for a local midnight that a clock change doubles or skips,
  // instead of throwing.
  return std::chrono::floor<std::chrono::seconds>(zone()->to_sys(day, date::choose::earliest));
}

date::local_seconds to_local(Instant t) {
  return zone()->to_local(t);
}

}  // namespace

std::string local_zone_name() {
  return std::string(zone()->name());
}

Instant now() {
  return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
}

Instant start_of_today() {
  return local_midnight(std::chrono::floor<date::days>(to_local(now())));
}

Instant start_of_week() {
  auto today = std::chrono::floor<date::days>(to_local(now()));
  auto weekday = date::weekday(today);
  // Weekday subtraction wraps modulo 7 and gives the days since Monday: Sunday minus Monday is 6
  // days, Monday minus Monday is 0.
  return local_midnight(today - (weekday - date::Monday));
}

Instant start_of_month() {
  auto today = date::year_month_day(std::chrono::floor<date::days>(to_local(now())));
  // today.year() / today.month() / 1 is the 1st of the current local month.
  return local_midnight(date::local_days(today.year() / today.month() / 1));
}

std::optional<Instant> parse_day(const std::string& text) {
  std::istringstream in(text);
  date::local_days day;
  in >> date::parse("%Y-%m-%d", day);
  // Refuses days the parser rejects and text with anything after the day.
  if (in.fail() || in.peek() != EOF) return std::nullopt;
  return local_midnight(day);
}

std::optional<Instant> from_iso(const std::string& text) {
  // Tries a literal Z, then an offset with a colon such as +01:00, then one without such as +0100;
  // parsing into milliseconds lets a fractional second through, which is then floored.
  for (const char* format : {"%FT%TZ", "%FT%T%Ez", "%FT%T%z"}) {
    std::istringstream in(text);
    date::sys_time<std::chrono::milliseconds> t;
    in >> date::parse(format, t);
    if (!in.fail()) return std::chrono::floor<std::chrono::seconds>(t);
  }
  return std::nullopt;
}

std::optional<Instant> parse_when(const std::string& text) {
  static const std::regex clock(R"((\d{1,2}):(\d{2}))");
  static const std::regex local(R"((\d{4}-\d{2}-\d{2})[T ](\d{1,2}):(\d{2}))");
  std::smatch m;
  // A bare clock time means today in local time: 9:15 and 09:15 both match, and 24:00 is refused.
  if (std::regex_match(text, m, clock)) {
    int h = std::stoi(m[1]), min = std::stoi(m[2]);
    if (h > 23 || min > 59) return std::nullopt;
    auto today = std::chrono::floor<date::days>(to_local(now()));
    return std::chrono::floor<std::chrono::seconds>(
        zone()->to_sys(today + std::chrono::hours(h) + std::chrono::minutes(min), date::choose::earliest));
  }
  if (std::regex_match(text, m, local)) {
    // The date part goes through parse_day, which refuses impossible days.
    auto day = parse_day(m[1]);
    int h = std::stoi(m[2]), min = std::stoi(m[3]);
    if (!day || h > 23 || min > 59) return std::nullopt;
    // The midnight is turned back into the local day so the hours and minutes are added in local
    // time.
    auto local_day = std::chrono::floor<date::days>(to_local(*day));
    return std::chrono::floor<std::chrono::seconds>(zone()->to_sys(
        local_day + std::chrono::hours(h) + std::chrono::minutes(min), date::choose::earliest));
  }
  // The regexes must match the whole text, so values with seconds or a zone land here and must be
  // a full ISO instant.
  return from_iso(text);
}

std::string iso(Instant t) {
  // Always UTC with a Z suffix, the first form that from_iso reads.
  return date::format("%FT%TZ", t);
}

std::string local_date(Instant t) {
  return date::format("%F", to_local(t));
}

std::string local_clock(Instant t) {
  return date::format("%H:%M", to_local(t));
}

std::string hours(long long seconds) {
  if (seconds < 0) seconds = 0;
  char buf[32];
  // Minutes are truncated, not rounded: 3899 seconds give 1:04, and negative values print 0:00.
  std::snprintf(buf, sizeof buf, "%lld:%02lld", seconds / 3600, seconds / 60 % 60);
  return buf;
}

}  // namespace chronavel::cli
