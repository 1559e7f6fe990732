/*
 * Reads typed values out of a request's query string. Every reader starts from query_text, which
 * treats an absent parameter and an empty one alike as missing. Each reader then parses and
 * range-checks the value. When the value does not fit, bad_request raises a sentence that names
 * the parameter.
 */
#include "http/query_params.hpp"

#include <charconv>

#include "core/errors.hpp"

namespace chronavel {

std::optional<std::string> query_text(const http::Request& request, std::string_view name) {
  auto v = request.query_param(name);
  // A "?from=" with nothing after it returns nullopt here, so typed readers fall back as if the
  // parameter were absent.
  if (!v || v->empty()) return std::nullopt;
  return std::string(*v);
}

Millis read_instant(std::string_view text, std::string_view name) {
  auto ms = parse_iso8601(text);
  if (!ms)
    bad_request(std::string(name) +
                " must be an ISO 8601 date and time with a zone, such as 2024-05-01T08:00:00.000Z.");
  // This runs after parsing, so a well-formed date outside the window gets its own message rather
  // than the format one.
  if (!instant_in_range(*ms)) bad_request(std::string(name) + " must lie between 1970-01-01 and 2200-01-01.");
  return *ms;
}

std::optional<Millis> query_instant(const http::Request& request, std::string_view name) {
  auto v = query_text(request, name);
  if (!v) return std::nullopt;
  // read_instant either returns a value or raises, so a present but malformed value never reads as
  // absent.
  return read_instant(*v, name);
}

long long query_int(const http::Request& request, std::string_view name, long long fallback, long long min,
                    long long max) {
  auto v = query_text(request, name);
  if (!v) return fallback;
  long long out = 0;
  // from_chars accepts a leading '-' but not '+' or spaces, and a value beyond long long sets ec.
  // With min 1 and max 100, "12abc" fails the end check, "0" fails the range check, and "50" gives
  // 50.
  auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), out);
  if (ec != std::errc{} || end != v->data() + v->size() || out < min || out > max)
    bad_request(std::string(name) + " must be a whole number from " + std::to_string(min) + " to " +
                std::to_string(max) + ".");
  return out;
}

}  // namespace chronavel
