/*
 * Describes windows and monitors independently of the platform. WindowHost is an abstract
 * interface whose implementations act on windows named by label, while the plain structs carry
 * monitor and window geometry in physical pixels. WindowFlag names the yes-or-no window states
 * that flag() answers one at a time.
 */
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace chronavel::shell {

// Physical (device) pixels, unlike LogicalPosition in the window table.
struct PhysicalPoint {
  int x = 0;
  int y = 0;
};

struct PhysicalSize {
  int width = 0;
  int height = 0;
};

struct MonitorInfo {
  std::string name;
  PhysicalPoint position;
  PhysicalSize size;
  // Physical pixels per logical pixel on this monitor. At 2.0, a window 100 logical pixels wide
  // spans 200 physical pixels.
  double scale_factor = 1.0;
  // The part not taken by panels and docks; the whole monitor where the desktop does not say.
  PhysicalPoint work_position;
  PhysicalSize work_size;
};

enum class WindowFlag {
  kVisible,
  kFocused,
  kMinimized,
  kMaximized,
  kFullscreen,
  kDecorated,
  kResizable,
  kAlwaysOnTop,
  kClosable,
  kMaximizable,
  kMinimizable,
  kEnabled,
};

// The windows of the platform, addressed by label. Every call names a window that exists.
class WindowHost {
 public:
  virtual ~WindowHost() = default;

  virtual std::vector<std::string> labels() const = 0;
  virtual bool exists(std::string_view label) const = 0;

  virtual void show(std::string_view label) = 0;
  virtual void hide(std::string_view label) = 0;
  virtual void set_focus(std::string_view label) = 0;
  virtual void start_dragging(std::string_view label) = 0;
  virtual void toggle_maximize(std::string_view label) = 0;
  // set_position takes logical pixels, while the queries below answer in physical ones. Divide by
  // scale_factor(label) to convert: an outer_position x of 400 at scale 2.0 is 200 logical.
  virtual void set_position(std::string_view label, int x, int y) = 0;  // logical pixels
  virtual void set_size(std::string_view label, int width, int height) = 0;

  virtual PhysicalPoint inner_position(std::string_view label) const = 0;
  virtual PhysicalPoint outer_position(std::string_view label) const = 0;
  virtual PhysicalSize inner_size(std::string_view label) const = 0;
  virtual PhysicalSize outer_size(std::string_view label) const = 0;
  virtual double scale_factor(std::string_view label) const = 0;
  virtual bool flag(std::string_view label, WindowFlag flag) const = 0;
  virtual std::string title(std::string_view label) const = 0;
  virtual std::string theme(std::string_view label) const = 0;  // "light" or "dark"

  virtual PhysicalPoint cursor_position() const = 0;
  virtual std::vector<MonitorInfo> monitors() const = 0;
  // The three monitor lookups are empty when no monitor matches or the platform cannot say.
  virtual std::optional<MonitorInfo> current_monitor(std::string_view label) const = 0;
  virtual std::optional<MonitorInfo> primary_monitor() const = 0;
  virtual std::optional<MonitorInfo> monitor_from_point(int x, int y) const = 0;  // physical pixels
};

}  // namespace chronavel::shell
