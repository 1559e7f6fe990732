#include "core/window_table.hpp"

#include <algorithm>
#include <array>

namespace chronavel::shell {
namespace {

constexpr std::array<WindowConfig, 2> kWindows{{
    {
        .label = "main",
        .page = "index.html",
        // Window managers, task switchers and screen readers name the window by it.
        .title = "Chronavel",
        .size = {1366, 768},
        // Taller than the initial height on purpose: the window opens at least 812 high.
        .min_size = LogicalSize{375, 812},
        .position = std::nullopt,
    },
    {
        .label = "widget",
        .page = "/widget",
        .title = "Chronavel timer",
        .size = {140, 30},
        .min_size = std::nullopt,
        .position = LogicalPosition{20, 20},
        .visible = false,
        .decorations = false,
        .transparent = true,
        .shadow = false,
        .always_on_top = true,
        .skip_taskbar = true,
        .resizable = false,
        .accept_first_mouse = true,
    },
}};

}  // namespace

std::span<const WindowConfig> window_table() {
  return kWindows;
}

std::string start_path(const WindowConfig& config) {
  std::string path(config.page);
  if (!path.starts_with('/')) path.insert(0, "/");
  if (path.ends_with("/index.html")) path.resize(path.size() - std::string_view("index.html").size());
  return path;
}

const WindowConfig* find_window_config(std::string_view label) {
  auto it = std::ranges::find(kWindows, label, &WindowConfig::label);
  return it == kWindows.end() ? nullptr : &*it;
}

}  // namespace chronavel::shell
