#pragma once
#include <string>
#include <string_view>

#include "access/roles.hpp"

namespace chronavel::workspaces {

// As long as the longest name, since the pages derive a slug from the name.
inline constexpr std::size_t kMaxSlugLength = 100;

// Lower-case letters a–z, digits and hyphens, not empty, at most kMaxSlugLength.
bool valid_slug(std::string_view slug);
bool valid_currency(std::string_view code);

}  // namespace chronavel::workspaces
