/*
 * Tests the tray. tray_menu_items turns a timer state and the current time into menu entries.
 * TrayHandler maps menu ids and mouse clicks onto the callbacks in TrayActions and writes
 * unhandled ids to the stream it is given. Recorder logs each callback as a string, so a test
 * compares the whole sequence of actions at once.
 */
#include "core/tray_menu.hpp"

#include <gtest/gtest.h>
#include <boost/json/serialize.hpp>

#include <sstream>
#include <string>
#include <vector>

namespace chronavel::shell {
namespace {

// actions and out are declared before handler so both exist when it is built; the callbacks
// capture this, so a Recorder must not be moved once built.
struct Recorder {
  std::vector<std::string> actions;
  std::ostringstream out;
  TrayHandler handler{
      TrayActions{
          .emit_to_main =
              [this](std::string_view e, const boost::json::value& payload) {
                actions.push_back("emit " + std::string(e) + " " + boost::json::serialize(payload));
              },
          .quit = [this] { actions.emplace_back("quit"); },
          .show_and_focus_main = [this] { actions.emplace_back("show+focus main"); },
      },
      out};
};

// Disabled items get " [off]" appended so one string checks both text and state.
std::vector<std::string> texts(const std::vector<TrayMenuItem>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(item.text + (item.enabled ? "" : " [off]"));
  return out;
}

TEST(TrayMenu, ItemsFollowTheTimer) {
  constexpr std::int64_t kStart = 1'700'000'000'000;
  struct Case {
    TrayTimerState timer;
    std::int64_t now;
    std::vector<std::string> texts;
  };
  std::vector<TrayTimerState::Recent> seven;
  for (int i = 1; i <= 7; ++i) seven.push_back({"e" + std::to_string(i), "Task " + std::to_string(i)});
  // Idle shows Start. Running shows a disabled "description — h:mm" line and Stop, with elapsed
  // time truncated: 65 min 59 s gives 1:05, and a start in the future gives 0:00. An empty
  // description shows as (no description). Recent entries become Continue items, skipping one with
  // an empty id and stopping after five.
  const Case cases[] = {
      {{.running = std::nullopt, .recent = {}},
       kStart,
       {"Start timer", "Show Chronavel", "Toggle Widget", "Quit"}},
      {{.running = TrayTimerState::Running{"Review", kStart}, .recent = {}},
       kStart + (65 * 60 + 59) * 1000,
       {"Review — 1:05 [off]", "Stop", "Show Chronavel", "Toggle Widget", "Quit"}},
      {{.running = TrayTimerState::Running{"", kStart}, .recent = {{"a", ""}, {"", "no id"}}},
       kStart - 5000,  // a clock behind the service's never shows a negative time
       {"(no description) — 0:00 [off]", "Stop", "Continue: (no description)", "Show Chronavel",
        "Toggle Widget", "Quit"}},
      {{.running = std::nullopt, .recent = seven},
       kStart,
       {"Start timer", "Continue: Task 1", "Continue: Task 2", "Continue: Task 3", "Continue: Task 4",
        "Continue: Task 5", "Show Chronavel", "Toggle Widget", "Quit"}},
  };
  for (const auto& c : cases) EXPECT_EQ(texts(tray_menu_items(c.timer, c.now)), c.texts);
}

TEST(TrayMenu, LongDescriptionsAreCutAtACharacterBoundary) {
  // items[1] is the first Continue item, after Start timer; the text keeps the 47 letters plus an
  // ellipsis and no byte of the two-byte é that follows.
  TrayTimerState timer{.running = std::nullopt, .recent = {{"x", std::string(47, 'a') + "éé and more"}}};
  auto items = tray_menu_items(timer, 0);
  EXPECT_EQ(items[1].text, "Continue: " + std::string(47, 'a') + "…");
}

// Each known id maps to one action, and continue: passes the rest of the id as entryId. An empty
// entry id and the unknown settings id act on nothing and print a line to the stream instead.
TEST(TrayMenu, MenuItemsAct) {
  Recorder r;
  for (std::string_view id :
       {"toggle_widget", "show", "stop", "start", "continue:e-1", "continue:", "quit", "settings"}) {
    r.handler.on_menu_item(id);
  }
  EXPECT_EQ(r.actions, (std::vector<std::string>{"emit tray:toggle-widget null", "show+focus main",
                                                 "emit tray:stop null", "emit tray:start null",
                                                 R"(emit tray:continue {"entryId":"e-1"})", "quit"}));
  EXPECT_EQ(r.out.str(), "menu item continue: not handled\nmenu item settings not handled\n");
}

// A press, a right or middle release and a double-click release all do nothing; only a plain left
// release shows the main window.
TEST(TrayMenu, OnlyTheReleaseOfALeftClickBringsTheMainWindow) {
  Recorder r;
  r.handler.on_click({.button = MouseButton::kLeft, .state = ButtonState::kDown});
  r.handler.on_click({.button = MouseButton::kRight, .state = ButtonState::kUp});
  r.handler.on_click({.button = MouseButton::kMiddle, .state = ButtonState::kUp});
  r.handler.on_click({.button = MouseButton::kLeft, .state = ButtonState::kUp, .double_click = true});
  EXPECT_TRUE(r.actions.empty());
  r.handler.on_click({.button = MouseButton::kLeft, .state = ButtonState::kUp});
  EXPECT_EQ(r.actions, (std::vector<std::string>{"show+focus main"}));
}

}  // namespace
}  // namespace chronavel::shell
