/*
 * Maps each workspace role to its stored text and back; parse_role tries the four roles in turn
 * and leaves `out` untouched when the text matches none.
 */
#include "access/roles.hpp"

namespace chronavel::workspaces {

std::string_view role_name(Role role) {
  switch (role) {
    case Role::owner:
      return "owner";
    case Role::admin:
      return "admin";
    case Role::member:
      return "member";
    case Role::viewer:
      return "viewer";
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

}  // namespace chronavel::workspaces
