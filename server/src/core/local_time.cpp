/*
 * Maps millisecond instants to local calendar days in one time zone and back, using the date
 * library's time-zone database. A LocalTime resolves its zone once when it is built and falls back
 * to UTC. Every period start first finds the local day with date_of, then turns that day's local
 * midnight into an instant with start_of. Day keys are "YYYY-MM-DD" strings that format_day_key
 * writes and parse_day_key checks.
 */
#include "core/local_time.hpp"
#include "core/time_zones.hpp"

#include <chrono>

namespace chronavel {

using namespace std::chrono;

namespace {
const date::time_zone* find_zone(const std::string& name) {
  try {
    // An empty name goes straight to UTC, and an unknown name makes locate_zone throw, which is
    // caught below, so building a LocalTime never fails on a bad name.
    return date::locate_zone(name.empty() ? "UTC" : name);
  } catch (const std::exception&) {
    return date::locate_zone("UTC");
  }
}
}  // namespace

bool valid_time_zone(std::string_view name) {
  // Empty names and names over 64 characters are refused before any lookup.
  if (name.empty() || name.size() > 64) return false;
  try {
    (void)date::locate_zone(name);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

LocalTime::LocalTime(const std::string& zone_name) : zone_(find_zone(zone_name)) {}

date::year_month_day LocalTime::date_of(Millis instant) const {
  auto local = zone_->to_local(sys_time<milliseconds>{milliseconds{instant}});
  // Flooring rounds toward earlier days, so an instant 1 ms before a local midnight stays on the
  // previous day even before 1970.
  return date::year_month_day{date::floor<date::days>(local)};
}

std::string LocalTime::day_key(Millis instant) const {
  return format_day_key(date_of(instant));
}

Millis LocalTime::start_of(date::year_month_day day) const {
  date::local_days local{day};
  // A day may begin in a gap (zones that switch at midnight): take the first instant after it.
  auto info = zone_->get_info(local);
  sys_seconds start;
  // For a gap, info.second.begin is the first instant of the offset that follows it; an ambiguous
  // midnight takes its earlier occurrence.
  if (info.result == date::local_info::nonexistent)
    start = info.second.begin;
  else
    start = zone_->to_sys(local, date::choose::earliest);
  return duration_cast<milliseconds>(start.time_since_epoch()).count();
}

Millis LocalTime::start_of_month(Millis instant) const {
  auto d = date_of(instant);
  return start_of(d.year() / d.month() / date::day{1});
}

Millis LocalTime::start_of_next_month(Millis instant) const {
  auto d = date_of(instant);
  // Month arithmetic carries into the year: 2024-12 plus one month is 2025-01.
  auto next = date::year_month{d.year(), d.month()} + date::months{1};
  return start_of(next / date::day{1});
}

Millis LocalTime::start_of_week(Millis instant) const {
  date::sys_days day{date_of(instant)};
  date::weekday wd{day};
  // Weekday subtraction wraps modulo 7: Sunday minus Monday is 6 days back, and Monday minus
  // Monday is 0.
  auto monday = day - (wd - date::Monday);
  return start_of(date::year_month_day{monday});
}

std::optional<date::year_month_day> parse_day_key(std::string_view t) {
  // The shape and digit checks run first, so stoi below only ever sees digits.
  if (t.size() != 10 || t[4] != '-' || t[7] != '-') return std::nullopt;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (t[i] < '0' || t[i] > '9') return std::nullopt;
  int y = std::stoi(std::string(t.substr(0, 4)));
  unsigned m = static_cast<unsigned>(std::stoi(std::string(t.substr(5, 2))));
  unsigned d = static_cast<unsigned>(std::stoi(std::string(t.substr(8, 2))));
  date::year_month_day ymd{date::year{y}, date::month{m}, date::day{d}};
  // ok() refuses dates that are well formed but do not exist, such as 2023-02-29 or month 13.
  if (!ymd.ok()) return std::nullopt;
  return ymd;
}

std::string format_day_key(date::year_month_day day) {
  return date::format("%F", day);
}

}  // namespace chronavel
