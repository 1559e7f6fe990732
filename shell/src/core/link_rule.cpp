/*
 * Decides which link clicks leave the window for the system's default handler, and which URL
 * schemes may be handed to it.
 */
#include "core/link_rule.hpp"

#include <array>
#include <cctype>
#include <string>

namespace chronavel::shell {

bool is_external_scheme(std::string_view url) {
  auto colon = url.find(':');
  // A URL with no colon or an empty scheme, such as a relative path, is never external.
  if (colon == std::string_view::npos || colon == 0) return false;
  std::string scheme;
  for (char c : url.substr(0, colon))
    scheme.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  static constexpr std::array<std::string_view, 4> kSchemes{"http", "https", "mailto", "tel"};
  for (auto known : kSchemes) {
    if (scheme == known) {
      // http and https need a host; a bare "http:" is not a link anywhere.
      return known.starts_with("http") ? url.substr(colon + 1).starts_with("//") && url.size() > colon + 3
                                       : true;
    }
  }
  return false;
}

bool opens_in_default_handler(const LinkClick& click) {
  // Needs the primary button with neither meta nor alt held, plus a request for elsewhere:
  // target=_blank, Ctrl or Shift.
  return click.primary_button && !click.meta && !click.alt && !click.url.empty() &&
         (click.target_blank || click.ctrl || click.shift) && is_external_scheme(click.url);
}

}  // namespace chronavel::shell
