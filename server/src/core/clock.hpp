#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace chronavel {

using Millis = std::int64_t;

Millis now_ms();

// The instants the service accepts: wide enough for any real record, narrow enough that no
// duration, or sum of durations times a rate, can overflow.
inline constexpr Millis kEarliestInstant = 0;                // 1970-01-01T00:00:00Z
inline constexpr Millis kLatestInstant = 7'258'118'400'000;  // 2200-01-01T00:00:00Z
constexpr bool instant_in_range(Millis ms) {
  return ms >= kEarliestInstant && ms <= kLatestInstant;
}

// 2024-03-31T22:00:00.000Z
std::string format_iso8601(Millis ms);

// Accepts any ISO 8601 date-time with a zone designator (Z or ±hh:mm / ±hhmm / ±hh), with or
// without fractional seconds; a value without a zone is not an instant and is refused.
std::optional<Millis> parse_iso8601(std::string_view text);

}  // namespace chronavel
