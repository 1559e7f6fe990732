#include "core/grant_set.hpp"

#include <algorithm>
#include <array>

namespace chronavel::shell {
namespace {

constexpr std::array<std::string_view, 11> kServices{
    "app", "event", "global_shortcut", "menu", "opener", "os", "path", "resources", "store", "tray", "window",
};

template <std::size_t N>
constexpr std::array<std::string_view, N> sorted(std::array<std::string_view, N> ops) {
  std::ranges::sort(ops);
  return ops;
}

// Sorted, for binary search.
constexpr auto kGranted = sorted(std::to_array<std::string_view>({
    "app.name",
    "app.version",
    "app.identifier",
    "app.bundle_type",
    "app.host_version",
    "app.listen",
    "app.unlisten",
    "event.emit",
    "event.emit_to",
    "event.listen",
    "event.unlisten",
    "global_shortcut.register",
    "global_shortcut.unregister",
    "global_shortcut.unregister_all",
    "global_shortcut.is_registered",
    "menu.new",
    "menu.new_item",
    "menu.default",
    "menu.get",
    "menu.append",
    "menu.prepend",
    "menu.insert",
    "menu.remove",
    "menu.remove_at",
    "menu.items",
    "menu.text",
    "menu.is_enabled",
    "menu.is_checked",
    "menu.set_text",
    "menu.set_enabled",
    "menu.set_checked",
    "menu.set_icon",
    "menu.set_accelerator",
    "menu.popup",
    "menu.set_as_app_menu",
    "menu.set_as_window_menu",
    "menu.set_as_windows_menu_for_nsapp",
    "menu.set_as_help_menu_for_nsapp",
    "opener.open_url",
    "opener.reveal_item_in_dir",
    "os.platform",
    "os.family",
    "os.version",
    "os.arch",
    "os.locale",
    "path.basename",
    "path.dirname",
    "path.extname",
    "path.is_absolute",
    "path.join",
    "path.normalize",
    "path.resolve",
    "path.resolve_directory",
    "resources.close",
    "store.load",
    "store.get_store",
    "store.get",
    "store.set",
    "store.has",
    "store.delete",
    "store.clear",
    "store.reset",
    "store.keys",
    "store.values",
    "store.entries",
    "store.length",
    "store.reload",
    "store.save",
    "tray.new",
    "tray.get_by_id",
    "tray.remove_by_id",
    "tray.set_icon",
    "tray.set_menu",
    "tray.set_title",
    "tray.set_tooltip",
    "tray.set_visible",
    "tray.set_icon_as_template",
    "tray.set_show_menu_on_left_click",
    "tray.set_temp_dir_path",
    "window.list",
    "window.available_monitors",
    "window.current_monitor",
    "window.primary_monitor",
    "window.monitor_from_point",
    "window.cursor_position",
    "window.inner_position",
    "window.outer_position",
    "window.inner_size",
    "window.outer_size",
    "window.scale_factor",
    "window.theme",
    "window.title",
    "window.is_always_on_top",
    "window.is_closable",
    "window.is_decorated",
    "window.is_enabled",
    "window.is_focused",
    "window.is_fullscreen",
    "window.is_maximizable",
    "window.is_maximized",
    "window.is_minimizable",
    "window.is_minimized",
    "window.is_resizable",
    "window.is_visible",
    "window.show",
    "window.hide",
    "window.set_focus",
    "window.set_position",
    "window.set_size",
    "window.start_dragging",
    "window.toggle_maximize",
}));

}  // namespace

GrantCheck check_grant(std::string_view window_label, std::string_view operation) {
  auto dot = operation.find('.');
  if (dot == std::string_view::npos || dot + 1 == operation.size()) return GrantCheck::kUnknown;
  if (std::ranges::find(kServices, operation.substr(0, dot)) == kServices.end()) return GrantCheck::kUnknown;
  if (window_label != "main" && window_label != "widget") return GrantCheck::kRefused;
  return std::ranges::binary_search(kGranted, operation) ? GrantCheck::kGranted : GrantCheck::kRefused;
}

}  // namespace chronavel::shell
