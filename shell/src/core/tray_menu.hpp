#pragma once

#include <boost/json/value.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace chronavel::shell {

struct TrayMenuItem {
  std::string id;
  std::string text;
  bool enabled = true;
};

// What the pages tell the tray about the timer, so the menu can stop it or continue recent work
// without the main window.
struct TrayTimerState {
  struct Running {
    std::string description;
    std::int64_t start_ms = 0;  // epoch milliseconds
  };
  struct Recent {
    std::string id;
    std::string description;
  };
  std::optional<Running> running;
  std::vector<Recent> recent;  // newest first; the menu shows at most kMaxRecent
};

inline constexpr std::size_t kMaxRecent = 5;

// The tray's one flat menu, in order, for the timer as last told and the time now.
std::vector<TrayMenuItem> tray_menu_items(const TrayTimerState& timer, std::int64_t now_ms);
// "1:05" for an hour and five minutes: the menu is not redrawn every second.
std::string elapsed_text(std::int64_t start_ms, std::int64_t now_ms);

enum class MouseButton { kLeft, kMiddle, kRight };
enum class ButtonState { kDown, kUp };

struct TrayClick {
  MouseButton button = MouseButton::kLeft;
  ButtonState state = ButtonState::kUp;
  bool double_click = false;
};

// What the tray asks of the rest of the shell.
struct TrayActions {
  std::function<void(std::string_view event, const boost::json::value& payload)> emit_to_main;
  std::function<void()> quit;                 // exit status 0
  std::function<void()> show_and_focus_main;  // restored and focused; nothing when `main` is gone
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
