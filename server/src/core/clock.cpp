/*
 * Supplies the service's clock and its ISO 8601 text form for instants held as milliseconds since
 * the Unix epoch. now_ms reads the system clock. format_iso8601 writes a fixed 24-character UTC
 * form with milliseconds, and parse_iso8601 reads text back, refusing any value without a zone
 * designator. Both sides work in whole milliseconds and keep no state.
 */
#include "core/clock.hpp"

#include <chrono>
#include <cstdio>

#include <date/date.h>

namespace chronavel {

Millis now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string format_iso8601(Millis ms) {
  // Written by hand: lists format two instants per record, and the stream-based
  // date::format costs more than the rest of a list request.
  using namespace std::chrono;
  // Flooring to days keeps the remainder within the day at zero or more, even for instants before
  // the epoch.
  auto day = date::floor<date::days>(sys_time<milliseconds>{milliseconds{ms}});
  date::year_month_day ymd{day};
  // Example: 90'061'001 ms gives day 1970-01-02 and in_day 3'661'001, which is written as
  // 1970-01-02T01:01:01.001Z.
  long long in_day = ms - duration_cast<milliseconds>(day.time_since_epoch()).count();
  int y = static_cast<int>(ymd.year());
  char buf[32];
  // Writes `value` right to left into exactly `width` places, padding with leading zeros; the
  // value is never negative here.
  auto put = [&](int pos, long long value, int width) {
    for (int i = width - 1; i >= 0; --i) {
      buf[pos + i] = static_cast<char>('0' + value % 10);
      value /= 10;
    }
  };
  // A year that does not fit in four digits is handed to date::format instead of the fixed layout.
  if (y < 0 || y > 9999) return date::format("%FT%TZ", sys_time<milliseconds>{milliseconds{ms}});
  put(0, y, 4);
  buf[4] = '-';
  put(5, static_cast<unsigned>(ymd.month()), 2);
  buf[7] = '-';
  put(8, static_cast<unsigned>(ymd.day()), 2);
  buf[10] = 'T';
  put(11, in_day / 3'600'000, 2);
  buf[13] = ':';
  put(14, in_day / 60'000 % 60, 2);
  buf[16] = ':';
  put(17, in_day / 1000 % 60, 2);
  buf[19] = '.';
  put(20, in_day % 1000, 3);
  buf[23] = 'Z';
  return std::string(buf, 24);
}

namespace {

// Reads exactly `n` decimal digits at `pos`; answers false when the text is too short or a
// character is not a digit, and then leaves `out` unchanged.
bool digits(std::string_view s, size_t pos, size_t n, int& out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  return true;
}

}  // namespace

std::optional<Millis> parse_iso8601(std::string_view s) {
  int y, mo, d, h, mi, sec = 0;
  // The shortest accepted head is YYYY-MM-DDTHH:MM (16 characters); the separator may be T, t or a
  // space.
  if (!digits(s, 0, 4, y) || s.size() < 16 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
      !digits(s, 8, 2, d) || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || !digits(s, 11, 2, h) ||
      s[13] != ':' || !digits(s, 14, 2, mi))
    return std::nullopt;
  size_t pos = 16;
  long long frac_ms = 0;
  if (pos < s.size() && s[pos] == ':') {
    if (!digits(s, pos + 1, 2, sec)) return std::nullopt;
    pos += 3;
    if (pos < s.size() && (s[pos] == '.' || s[pos] == ',')) {
      ++pos;
      size_t start = pos;
      // Each fraction digit is weighted 100, 10, 1 and then 0, so extra digits are truncated
      // rather than rounded: ".1239" gives 123 ms.
      long long scale = 100;
      while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
        frac_ms += (s[pos] - '0') * scale;
        scale /= 10;
        ++pos;
      }
      // A decimal mark with no digits after it is refused.
      if (pos == start) return std::nullopt;
    }
  }
  // A zone designator must follow, so text that ends here has no zone and is refused.
  if (pos >= s.size()) return std::nullopt;
  int offset_minutes = 0;
  if (s[pos] == 'Z' || s[pos] == 'z') {
    ++pos;
  } else if (s[pos] == '+' || s[pos] == '-') {
    int sign = s[pos] == '-' ? -1 : 1;
    int oh = 0, om = 0;
    if (!digits(s, pos + 1, 2, oh)) return std::nullopt;
    pos += 3;
    if (pos < s.size() && s[pos] == ':') ++pos;
    if (pos < s.size()) {
      if (!digits(s, pos, 2, om)) return std::nullopt;
      pos += 2;
    }
    if (oh > 23 || om > 59) return std::nullopt;
    offset_minutes = sign * (oh * 60 + om);
  } else {
    return std::nullopt;
  }
  // Anything left after the zone is refused.
  if (pos != s.size()) return std::nullopt;
  // A seconds value of 60 is let through and simply adds a full minute.
  if (mo < 1 || mo > 12 || h > 23 || mi > 59 || sec > 60) return std::nullopt;
  date::year_month_day ymd{date::year{y}, date::month{static_cast<unsigned>(mo)},
                           date::day{static_cast<unsigned>(d)}};
  // ok() refuses days that the month lacks, such as February 30.
  if (!ymd.ok()) return std::nullopt;
  using namespace std::chrono;
  auto days = date::sys_days{ymd}.time_since_epoch();
  // The offset is subtracted to reach UTC: 2024-03-31T22:00:00+02:00 becomes 20:00 UTC.
  long long total = duration_cast<milliseconds>(days).count() + ((h * 60LL + mi) * 60 + sec) * 1000 +
                    frac_ms - offset_minutes * 60'000LL;
  return total;
}

}  // namespace chronavel
