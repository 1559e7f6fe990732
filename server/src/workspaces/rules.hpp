#pragma once
#include <string>
#include <string_view>

namespace chronavel::workspaces {

enum class Role { owner, admin, member, viewer };

std::string_view role_name(Role role);
bool parse_role(std::string_view text, Role& out);
// Owners and admins manage the workspace, its members, rates, projects and tags.
inline bool can_edit_resources(Role r) { return r == Role::owner || r == Role::admin; }

// As long as the longest name, since the pages derive a slug from the name.
inline constexpr std::size_t kMaxSlugLength = 100;

// Lower-case letters a–z, digits and hyphens, not empty, at most kMaxSlugLength.
bool valid_slug(std::string_view slug);
bool valid_currency(std::string_view code);

}  // namespace chronavel::workspaces
