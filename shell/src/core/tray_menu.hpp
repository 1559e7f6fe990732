#pragma once

#include <functional>
#include <ostream>
#include <span>
#include <string_view>

namespace chronavel::shell {

struct TrayMenuItem {
  std::string_view id;
  std::string_view text;
  bool enabled = true;
};

// The tray's one flat menu, in order.
std::span<const TrayMenuItem> tray_menu_items();

enum class MouseButton { kLeft, kMiddle, kRight };
enum class ButtonState { kDown, kUp };

struct TrayClick {
  MouseButton button = MouseButton::kLeft;
  ButtonState state = ButtonState::kUp;
  bool double_click = false;
};

// What the tray asks of the rest of the shell.
struct TrayActions {
  std::function<void(std::string_view event)> emit_to_main;  // payload null
  std::function<void()> quit;                                // exit status 0
  std::function<void()> show_and_focus_main;                 // nothing when `main` is gone
};

class TrayHandler {
 public:
  TrayHandler(TrayActions actions, std::ostream& out) : actions_(std::move(actions)), out_(out) {}

  void on_menu_item(std::string_view id) const;
  // Only the release of a left click brings the main window forward.
  void on_click(const TrayClick& click) const;

 private:
  TrayActions actions_;
  std::ostream& out_;
};

}  // namespace chronavel::shell
