#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace chronavel::shell {

struct LogicalSize {
  int width = 0;
  int height = 0;
};

struct LogicalPosition {
  int x = 0;
  int y = 0;
};

// One window created at start-up. Sizes and positions are logical pixels.
struct WindowConfig {
  std::string_view label;
  std::string_view page;  // path inside the page table
  std::string_view title;
  LogicalSize size;
  std::optional<LogicalSize> min_size;
  std::optional<LogicalPosition> position;  // empty: the window manager places it
  bool visible = true;
  bool decorations = true;
  bool transparent = false;
  bool shadow = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool focus = true;
  bool fullscreen = false;
  bool maximized = false;
  bool file_drop = true;
  bool accept_first_mouse = false;
};

std::span<const WindowConfig> window_table();

// The URL path a window opens: its page, with "index.html" standing for its folder, so the
// pages' router sees the route ("index.html" opens "/").
std::string start_path(const WindowConfig& config);
const WindowConfig* find_window_config(std::string_view label);

}  // namespace chronavel::shell
