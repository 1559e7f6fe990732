#include "core/tray_menu.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace chronavel::shell {
namespace {

struct Recorder {
  std::vector<std::string> actions;
  std::ostringstream out;
  TrayHandler handler{
      TrayActions{
          .emit_to_main = [this](std::string_view e) { actions.push_back("emit " + std::string(e)); },
          .quit = [this] { actions.emplace_back("quit"); },
          .show_and_focus_main = [this] { actions.emplace_back("show+focus main"); },
      },
      out};
};

TEST(TrayMenu, ItemsInOrder) {
  auto items = tray_menu_items();
  ASSERT_EQ(items.size(), 2U);
  EXPECT_EQ(items[0].id, "toggle_widget");
  EXPECT_EQ(items[0].text, "Toggle Widget");
  EXPECT_EQ(items[1].id, "quit");
  EXPECT_EQ(items[1].text, "Quit");
  EXPECT_TRUE(items[0].enabled && items[1].enabled);
}

TEST(TrayMenu, MenuItemsAct) {
  Recorder r;
  r.handler.on_menu_item("toggle_widget");
  r.handler.on_menu_item("quit");
  r.handler.on_menu_item("settings");
  EXPECT_EQ(r.actions, (std::vector<std::string>{"emit tray:toggle-widget", "quit"}));
  EXPECT_EQ(r.out.str(), "menu item settings not handled\n");
}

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
