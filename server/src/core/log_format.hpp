#pragma once
#include <memory>
#include <string>

#include <spdlog/formatter.h>

namespace chronavel {

// "text" (the default, one readable line per event) or "json" (one JSON object per line, for
// log collectors). Applies to every logger. Throws std::invalid_argument for another name.
void set_log_format(const std::string& name);

// One JSON object per event: {"time", "level", "message"}.
std::unique_ptr<spdlog::formatter> json_log_formatter();

}  // namespace chronavel
