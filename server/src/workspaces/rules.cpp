#include "workspaces/rules.hpp"

namespace chronavel::workspaces {

bool valid_slug(std::string_view slug) {
  // A slug derived from a name of the longest allowed length must pass.
  if (slug.empty() || slug.size() > kMaxSlugLength) return false;
  for (char c : slug)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

bool valid_currency(std::string_view code) {
  if (code.size() != 3) return false;
  for (char c : code)
    if (c < 'A' || c > 'Z') return false;
  return true;
}

}  // namespace chronavel::workspaces
