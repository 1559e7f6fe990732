#pragma once

#include "core/page_table.hpp"

#include <span>
#include <string_view>

namespace chronavel::shell {

// Generated at build time from the built pages.
std::span<const PageEntry> embedded_pages();
std::span<const std::string_view> embedded_script_hashes();

}  // namespace chronavel::shell
