#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace chronavel {

using Millis = std::int64_t;

Millis now_ms();

// 2024-03-31T22:00:00.000Z
std::string format_iso8601(Millis ms);

// Accepts any ISO 8601 date-time with a zone designator (Z or ±hh:mm / ±hhmm / ±hh), with or
// without fractional seconds; a value without a zone is not an instant and is refused.
std::optional<Millis> parse_iso8601(std::string_view text);

}  // namespace chronavel
