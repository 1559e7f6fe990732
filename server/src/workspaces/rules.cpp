#include "workspaces/rules.hpp"

namespace chronavel::workspaces {

std::string_view role_name(Role role) {
  switch (role) {
    case Role::owner: return "owner";
    case Role::admin: return "admin";
    case Role::member: return "member";
    case Role::viewer: return "viewer";
  }
  return "viewer";
}

bool parse_role(std::string_view text, Role& out) {
  for (Role r : {Role::owner, Role::admin, Role::member, Role::viewer}) {
    if (role_name(r) == text) {
      out = r;
      return true;
    }
  }
  return false;
}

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
