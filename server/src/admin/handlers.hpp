#pragma once
#include <cstddef>

#include "pipeline/pipeline.hpp"

namespace chronavel::admin {

inline constexpr std::size_t kBugReportDescriptionMax = 2000;  // characters
inline constexpr std::size_t kBugReportUrlMax = 2048;          // characters, page address and recording link
// A description of 2000 characters written as JSON escapes, both addresses and the rest.
inline constexpr std::size_t kBugReportBodyLimit = 32 * 1024;

// Bug reports: any signed-in user sends, administrators read.
http::Response handle_submit_bug_report(Context& c);
http::Response handle_list_bug_reports(Context& c);

// The administrators' side of the feature flags.
http::Response handle_list_flags(Context& c);
http::Response handle_update_flag(Context& c);
http::Response handle_list_overrides(Context& c);
http::Response handle_add_override(Context& c);
http::Response handle_remove_override(Context& c);

}  // namespace chronavel::admin
