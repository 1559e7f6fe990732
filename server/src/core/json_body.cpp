/*
 * Turns a raw request body into a JsonBody object whose getters check type and answer 400 on any
 * fault. parse first counts elements cheaply, then parses with a depth limit. It requires an
 * object at the top and checks every key and string for valid text. The getters then read single
 * members on demand from the stored object.
 */
#include "core/json_body.hpp"

#include <cmath>

#include <boost/json/parse.hpp>

#include "core/errors.hpp"
#include "core/text.hpp"

namespace chronavel {

namespace json = boost::json;

namespace {

constexpr std::size_t kMaxDepth = 32;

// Values and members in the text, counted before anything is built from it.
std::size_t element_count(std::string_view text) {
  std::size_t n = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == ',' || c == '[' || c == '{') {
      ++n;
    }
  }
  return n;
}

// Every key and string anywhere in the body: a NUL would be cut by PostgreSQL while the answer
// echoes it whole, and text that is not UTF-8 cannot be stored the same way on both databases.
// The parser bounds the nesting (32 levels), so the recursion is bounded too.
bool all_text_valid(const json::value& v) {
  switch (v.kind()) {
    case json::kind::string:
      return text::valid(v.get_string());
    case json::kind::array:
      for (const auto& item : v.get_array())
        if (!all_text_valid(item)) return false;
      return true;
    case json::kind::object:
      for (const auto& [key, item] : v.get_object())
        if (!text::valid(key) || !all_text_valid(item)) return false;
      return true;
    default:
      return true;
  }
}

}  // namespace

JsonBody JsonBody::parse(std::string_view body, std::size_t max_elements) {
  if (body.empty()) bad_request("The request needs a JSON body.");
  // Checked before parsing so that an oversized body is refused before any tree is built.
  if (element_count(body) > max_elements) bad_request("The request body holds too many values.");
  boost::system::error_code ec;
  json::parse_options options;
  options.max_depth = kMaxDepth;
  json::value v = json::parse(body, ec, {}, options);
  // Too-deep nesting is tested first so that it gets its own message instead of the generic one.
  if (ec == json::error::too_deep) bad_request("The request body is nested too deeply.");
  if (ec) bad_request("The request body is not valid JSON.");
  if (!v.is_object()) bad_request("The request body must be a JSON object.");
  if (!all_text_valid(v))
    bad_request("The request body holds text that is not valid UTF-8 or contains a NUL character.");
  return JsonBody(std::move(v.as_object()));
}

const json::value* JsonBody::find(std::string_view key) const {
  return object_.if_contains(key);
}

bool JsonBody::has(std::string_view key) const {
  return find(key) != nullptr;
}

std::string JsonBody::required_string(std::string_view key) const {
  const auto* v = find(key);
  // An explicit null is treated the same as an absent key.
  if (!v || v->is_null()) bad_request(std::string(key) + " is required.");
  if (!v->is_string()) bad_request(std::string(key) + " must be a string.");
  return std::string(v->as_string());
}

std::optional<std::string> JsonBody::optional_string(std::string_view key) const {
  const auto* v = find(key);
  if (!v) return std::nullopt;
  // Unlike nullable_string, a null here is refused as not being a string.
  if (!v->is_string()) bad_request(std::string(key) + " must be a string.");
  return std::string(v->as_string());
}

std::optional<std::optional<std::string>> JsonBody::nullable_string(std::string_view key) const {
  const auto* v = find(key);
  if (!v) return std::nullopt;
  if (v->is_null()) return std::optional<std::string>{};
  if (!v->is_string()) bad_request(std::string(key) + " must be a string or null.");
  return std::optional<std::string>{std::string(v->as_string())};
}

std::optional<bool> JsonBody::optional_bool(std::string_view key) const {
  const auto* v = find(key);
  if (!v) return std::nullopt;
  if (!v->is_bool()) bad_request(std::string(key) + " must be true or false.");
  return v->as_bool();
}

std::optional<std::int64_t> JsonBody::optional_int(std::string_view key) const {
  const auto* v = find(key);
  if (!v) return std::nullopt;
  // Unsigned values above INT64_MAX fall through to the error.
  if (v->is_int64()) return v->as_int64();
  if (v->is_uint64() && v->as_uint64() <= static_cast<std::uint64_t>(INT64_MAX))
    return static_cast<std::int64_t>(v->as_uint64());
  if (v->is_double()) {
    double d = v->as_double();
    // Doubles are accepted only when they are finite, whole and below 9e15 in magnitude: 5.0 gives
    // 5, while 5.5 or 1e16 get a 400.
    if (std::isfinite(d) && std::floor(d) == d && std::fabs(d) < 9.0e15) return static_cast<std::int64_t>(d);
  }
  bad_request(std::string(key) + " must be a whole number.");
}

}  // namespace chronavel
