#pragma once

#include "core/tray_menu.hpp"
#include "platform/gtk/gtk_handles.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct _DbusmenuServer DbusmenuServer;

namespace chronavel::shell::gtk {

// The tray icon on Linux desktops. A StatusNotifierItem of our own on the session bus (menu
// exported with dbusmenu) where a StatusNotifierWatcher runs, so hosts report left clicks as
// Activate; otherwise a GtkStatusIcon in an XEmbed system tray.
class LinuxTray {
 public:
  LinuxTray(const TrayHandler& handler, GdkPixbuf* icon);
  LinuxTray(const LinuxTray&) = delete;
  LinuxTray& operator=(const LinuxTray&) = delete;
  ~LinuxTray();

  // Nothing on success, else why the tray could not be built.
  std::optional<std::string> build();

  const std::string& bus_name() const { return bus_name_; }

  // The timer part of the menu and the tooltip; redrawn each minute while an entry runs.
  void set_timer(TrayTimerState timer);

  // Whether anything shows the icon: a StatusNotifierWatcher took the item, or an XEmbed tray
  // embedded the status icon.
  bool host_present() const;

 private:
  struct MenuItemData {
    LinuxTray* owner;
    std::string id;
  };

  void rebuild_menus();
  std::string tooltip_text() const;
  void build_status_icon();
  std::optional<std::string> build_item();
  void register_with_watcher();
  void popup_menu();
  GVariant* property(const char* name);
  void method_call(const char* method, GVariant* parameters, GDBusMethodInvocation* invocation);

  void emit_item_signal(const char* signal);
  static void watcher_appeared_cb(GDBusConnection*, const char*, const char*, gpointer self);
  static void watcher_vanished_cb(GDBusConnection*, const char*, gpointer self);

  const TrayHandler& handler_;
  GObjectPtr<GdkPixbuf> icon_;
  std::vector<std::unique_ptr<MenuItemData>> items_;
  std::vector<TrayMenuItem> shown_items_;
  TrayTimerState timer_;
  guint refresh_id_ = 0;
  GtkWidget* menu_ = nullptr;
  GObjectPtr<GObject> status_icon_;
  GObjectPtr<GDBusConnection> bus_;
  GObjectPtr<DbusmenuServer> menu_server_;
  std::unique_ptr<GDBusNodeInfo, decltype(&g_dbus_node_info_unref)> node_{nullptr, &g_dbus_node_info_unref};
  std::string bus_name_;
  guint owner_id_ = 0;
  guint watch_id_ = 0;
  guint object_id_ = 0;
  bool watcher_present_ = false;
};

}  // namespace chronavel::shell::gtk
