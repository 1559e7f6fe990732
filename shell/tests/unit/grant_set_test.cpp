/*
 * check_grant sorts an operation name for a window label into granted, refused or unknown. These
 * tests pin the same answers for "main" and "widget", and show that a label outside the table is
 * refused.
 */
#include "core/grant_set.hpp"

#include <gtest/gtest.h>

namespace chronavel::shell {
namespace {

TEST(GrantSet, BothWindowsGetTheSameOperations) {
  const char* granted[] = {
      "app.version",
      "event.emit",
      "event.emit_to",
      "event.listen",
      "event.unlisten",
      "global_shortcut.register",
      "global_shortcut.unregister_all",
      "global_shortcut.is_registered",
      "menu.popup",
      "opener.open_url",
      "opener.reveal_item_in_dir",
      "os.platform",
      "os.locale",
      "path.join",
      "resources.close",
      "store.load",
      "store.get",
      "store.set",
      "store.delete",
      "store.save",
      "tray.set_tooltip",
      "window.show",
      "window.hide",
      "window.set_focus",
      "window.set_position",
      "window.set_size",
      "window.start_dragging",
      "window.toggle_maximize",
      "window.inner_size",
      "window.is_visible",
      "window.cursor_position",
      "window.available_monitors",
  };
  for (auto op : granted) {
    // Each operation must be granted to both windows alike.
    EXPECT_EQ(check_grant("main", op), GrantCheck::kGranted) << op;
    EXPECT_EQ(check_grant("widget", op), GrantCheck::kGranted) << op;
  }
}

TEST(GrantSet, RefusesWhatPagesMayNotDo) {
  const char* refused[] = {
      "window.set_ignore_cursor_events",
      "window.set_decorations",
      "window.set_always_on_top",
      "window.set_skip_taskbar",
      "window.close",
      "window.create",
      "window.destroy",
      "app.exit",
      "store.unlink",
      "opener.open_path",
      "event.broadcast_secret",
  };
  for (auto op : refused) {
    EXPECT_EQ(check_grant("main", op), GrantCheck::kRefused) << op;
    EXPECT_EQ(check_grant("widget", op), GrantCheck::kRefused) << op;
  }
  // A window outside the table has no grants at all.
  EXPECT_EQ(check_grant("settings", "window.show"), GrantCheck::kRefused);
}

TEST(GrantSet, NamesOfNoServiceAreUnknown) {
  // Unknown covers names outside any known service, malformed dotted names, the empty name and the
  // handler's own undotted widget command; none of these count as refused.
  for (auto op :
       {"shell.execute", "fs.read_file", "window", "window.", "", "set_widget_interactive", ".show"}) {
    EXPECT_EQ(check_grant("main", op), GrantCheck::kUnknown) << op;
  }
}

}  // namespace
}  // namespace chronavel::shell
