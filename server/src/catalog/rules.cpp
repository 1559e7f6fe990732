#include "catalog/rules.hpp"

#include <algorithm>
#include <cctype>

#include "account/rules.hpp"
#include "core/errors.hpp"

namespace chronavel::catalog {

bool valid_color(std::string_view c) {
  if (c.size() != 7 || c[0] != '#') return false;
  return std::all_of(c.begin() + 1, c.end(), [](char x) { return std::isxdigit(static_cast<unsigned char>(x)); });
}

std::string_view palette_color(long long existing_count) {
  return kPalette[static_cast<size_t>(existing_count < 0 ? 0 : existing_count) % kPalette.size()];
}

std::optional<std::string> read_name(const JsonBody& body, std::string_view label) {
  auto name = body.optional_string("name");
  if (!name) return std::nullopt;
  if (account::trim(*name).empty()) bad_request(std::string(label) + " name is required.");
  if (account::utf8_length(*name) > 100)
    bad_request(std::string(label) + " name must be at most 100 characters.");
  return name;
}

std::optional<std::string> read_color(const JsonBody& body) {
  auto color = body.optional_string("color");
  if (color && !valid_color(*color)) bad_request("color must be a colour such as #10b981.");
  return color;
}

}  // namespace chronavel::catalog
