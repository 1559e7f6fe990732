/*
 * Checks and defaults shared by catalog records: colour and country codes, the palette colour for
 * a new record, and reading a name or colour from a request body. The readers return nullopt when
 * the field is absent and refuse bad values through bad_request.
 */
#include "catalog/rules.hpp"

#include <algorithm>
#include <cctype>

#include <unicode/locid.h>

#include "account/rules.hpp"
#include "core/errors.hpp"

namespace chronavel::catalog {

bool valid_color(std::string_view c) {
  // Exactly '#' plus six hex digits of either case. The cast keeps isxdigit defined for bytes
  // above 127.
  if (c.size() != 7 || c[0] != '#') return false;
  return std::all_of(c.begin() + 1, c.end(),
                     [](char x) { return std::isxdigit(static_cast<unsigned char>(x)); });
}

bool valid_country(std::string_view code) {
  if (code.size() != 2 || !std::isupper(static_cast<unsigned char>(code[0])) ||
      !std::isupper(static_cast<unsigned char>(code[1])))
    return false;
  // Walks ICU's null-terminated list of country codes. The capitals check above has already
  // rejected lowercase.
  for (const char* const* c = icu::Locale::getISOCountries(); *c; ++c)
    if (code == *c) return true;
  return false;
}

std::string_view palette_color(const std::vector<std::string>& used) {
  std::array<size_t, kPalette.size()> uses{};
  // Colours are compared in lower case, and a colour not in the palette is not counted.
  for (const auto& color : used) {
    std::string lower = color;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    auto at = std::find(kPalette.begin(), kPalette.end(), lower);
    if (at != kPalette.end()) ++uses[static_cast<size_t>(at - kPalette.begin())];
  }
  // min_element returns the first of equal minima, so ties go to the earlier swatch. Example: if
  // the first two swatches are used once each and the rest never, the third is chosen.
  return kPalette[static_cast<size_t>(std::min_element(uses.begin(), uses.end()) - uses.begin())];
}

std::optional<std::string> read_name(const JsonBody& body, std::string_view label) {
  auto name = body.optional_string("name");
  if (!name) return std::nullopt;
  // Blank means empty after trimming. The untrimmed name is the one returned and stored.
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
