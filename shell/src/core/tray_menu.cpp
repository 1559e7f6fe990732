#include "core/tray_menu.hpp"

#include <array>

namespace chronavel::shell {
namespace {

constexpr std::array<TrayMenuItem, 2> kItems{{
    {.id = "toggle_widget", .text = "Toggle Widget"},
    {.id = "quit", .text = "Quit"},
}};

}  // namespace

std::span<const TrayMenuItem> tray_menu_items() {
  return kItems;
}

void TrayHandler::on_menu_item(std::string_view id) const {
  if (id == "toggle_widget") {
    actions_.emit_to_main("tray:toggle-widget");
  } else if (id == "quit") {
    actions_.quit();
  } else {
    out_ << "menu item " << id << " not handled\n";
    out_.flush();
  }
}

void TrayHandler::on_click(const TrayClick& click) const {
  if (click.button == MouseButton::kLeft && click.state == ButtonState::kUp && !click.double_click) {
    actions_.show_and_focus_main();
  }
}

}  // namespace chronavel::shell
