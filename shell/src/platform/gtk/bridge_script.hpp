#pragma once

#include <string_view>

namespace chronavel::shell::gtk {

// bridge.js, compiled in; `__CHRONAVEL_INIT__` stands for the window's initial state.
extern const std::string_view kBridgeScript;

}  // namespace chronavel::shell::gtk
