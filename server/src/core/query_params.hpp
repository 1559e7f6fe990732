#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.hpp"
#include "http/message.hpp"

namespace chronavel {

// Typed query parameters; a malformed value is a 400 naming the parameter.
std::optional<Millis> query_instant(const http::Request& request, std::string_view name);
long long query_int(const http::Request& request, std::string_view name, long long fallback, long long min,
                    long long max);
// Present and not empty.
std::optional<std::string> query_text(const http::Request& request, std::string_view name);

}  // namespace chronavel
