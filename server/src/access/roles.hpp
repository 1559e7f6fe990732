#pragma once
#include <string_view>

namespace chronavel::workspaces {

enum class Role { owner, admin, member, viewer };

std::string_view role_name(Role role);
bool parse_role(std::string_view text, Role& out);
// Owners and admins manage the workspace, its members, rates, projects and tags.
inline bool can_edit_resources(Role r) {
  return r == Role::owner || r == Role::admin;
}

}  // namespace chronavel::workspaces
