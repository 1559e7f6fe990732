#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.hpp"
#include "http/message.hpp"

namespace chronavel {

// An instant read from a request (`name` is the field or parameter): ISO 8601 with a zone,
// from 1970-01-01 to 2200-01-01; anything else is a 400 naming it.
Millis read_instant(std::string_view text, std::string_view name);

// Typed query parameters; a malformed value is a 400 naming the parameter.
std::optional<Millis> query_instant(const http::Request& request, std::string_view name);
long long query_int(const http::Request& request, std::string_view name, long long fallback, long long min,
                    long long max);
// Present and not empty.
std::optional<std::string> query_text(const http::Request& request, std::string_view name);

}  // namespace chronavel
