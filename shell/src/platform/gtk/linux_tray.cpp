/*
 * Shows the program in the Linux system tray in two ways at once: a StatusNotifierItem exported on
 * the session bus with a dbusmenu menu, and a deprecated GtkStatusIcon kept as an XEmbed fallback.
 * build() must run first. It creates the fallback icon, registers the item object and its bus
 * name, and watches for a StatusNotifierWatcher; the watcher's arrival hides the fallback and its
 * absence shows it. set_timer() stores the running-timer state, and rebuild_menus() turns that
 * state into both a GtkMenu and a dbusmenu tree from one list of items, refreshing both tooltips
 * as it goes. Clicks and menu choices from either path reach the same TrayHandler.
 */
#include "platform/gtk/linux_tray.hpp"

#include "core/app_identity.hpp"

#include <libdbusmenu-glib/client.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <unistd.h>

#include <chrono>
#include <iostream>

namespace chronavel::shell::gtk {
namespace {

// Object path where the item interface is registered and from which its signals are emitted.
constexpr const char* kItemPath = "/StatusNotifierItem";
// Path of the dbusmenu server; the Menu property reports it so hosts know where to read the menu.
constexpr const char* kMenuPath = "/MenuBar";
// Bus name watched to learn whether an item host is running; it is also the interface name of the
// registration call.
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";

// Introspection data for the item interface. build_item registers its one interface, and
// property() and method_call() answer for the members declared here.
constexpr const char* kItemXml = R"XML(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
    <signal name="NewToolTip"/>
  </interface>
</node>)XML";

// ARGB32 in network byte order, as the item protocol wants it.
GVariant* pixmap_of(GdkPixbuf* source, int size) {
  // Returns an a(iiay) array with one size-by-size entry, or an empty array when there is no icon.
  // For size 32, the byte array holds 32*32*4 = 4096 bytes.
  GVariantBuilder pixmaps;
  g_variant_builder_init(&pixmaps, G_VARIANT_TYPE("a(iiay)"));
  if (source != nullptr) {
    GObjectPtr<GdkPixbuf> scaled(gdk_pixbuf_scale_simple(source, size, size, GDK_INTERP_BILINEAR));
    // Adding an alpha channel guarantees four bytes per pixel even for an RGB source, so the loop
    // below can step by 4.
    GObjectPtr<GdkPixbuf> rgba(gdk_pixbuf_add_alpha(scaled.get(), FALSE, 0, 0, 0));
    const guint8* pixels = gdk_pixbuf_read_pixels(rgba.get());
    // Rows may be padded, so each row is found by the row stride rather than by size*4.
    int stride = gdk_pixbuf_get_rowstride(rgba.get());
    std::vector<guint8> argb(static_cast<std::size_t>(size * size * 4));
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        const guint8* p = pixels + y * stride + x * 4;
        guint8* out = &argb[static_cast<std::size_t>((y * size + x) * 4)];
        // GdkPixbuf stores R,G,B,A and the output order is A,R,G,B, so a pixel with bytes
        // 10,20,30,255 becomes 255,10,20,30.
        out[0] = p[3];
        out[1] = p[0];
        out[2] = p[1];
        out[3] = p[2];
      }
    }
    // g_variant_new_fixed_array copies the bytes, so the local vector may be freed when this
    // returns.
    g_variant_builder_add(&pixmaps, "(ii@ay)", size, size,
                          g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1));
  }
  return g_variant_builder_end(&pixmaps);
}

// An empty a(iiay) array, for the pixmap properties and the tooltip icon that have no image.
GVariant* empty_pixmaps() {
  return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
}

// Wall-clock milliseconds since the epoch, passed with the timer's start_ms to elapsed_text and
// tray_menu_items.
std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// Takes its own reference on the icon; a null icon leaves icon_ empty, which build() reports as an
// error.
LinuxTray::LinuxTray(const TrayHandler& handler, GdkPixbuf* icon)
    : handler_(handler), icon_(icon != nullptr ? GDK_PIXBUF(g_object_ref(icon)) : nullptr) {}

// The refresh timeout is removed first so it can no longer call rebuild_menus on a tray being
// destroyed. The bus object, the name ownership and the watch are each undone only if they were
// set up.
LinuxTray::~LinuxTray() {
  if (refresh_id_ != 0) g_source_remove(refresh_id_);
  if (watch_id_ != 0) g_bus_unwatch_name(watch_id_);
  if (object_id_ != 0 && bus_) g_dbus_connection_unregister_object(bus_.get(), object_id_);
  if (owner_id_ != 0) g_bus_unown_name(owner_id_);
  if (menu_ != nullptr) gtk_widget_destroy(menu_);
}

// The status icon comes first because build_item shows it when there is no session bus. The menus
// come last so the menu server, if created, receives its items. Menus are rebuilt even when
// build_item failed, so the fallback icon still has a menu to pop up.
std::optional<std::string> LinuxTray::build() {
  if (!icon_) return "the application icon cannot be read";
  build_status_icon();
  auto error = build_item();
  rebuild_menus();
  return error;
}

// Replaces the timer state and cancels any pending refresh before deciding whether a new one is
// needed, so at most one refresh timeout exists.
void LinuxTray::set_timer(TrayTimerState timer) {
  timer_ = std::move(timer);
  if (refresh_id_ != 0) g_source_remove(refresh_id_);
  refresh_id_ = 0;
  if (timer_.running) {
    // The menu shows hours and minutes: once a minute is often enough.
    refresh_id_ = g_timeout_add_seconds(
        60,
        +[](gpointer self) -> gboolean {
          // Returning G_SOURCE_CONTINUE keeps the timeout firing every 60 seconds until set_timer
          // or the destructor removes it.
          static_cast<LinuxTray*>(self)->rebuild_menus();
          return G_SOURCE_CONTINUE;
        },
        this);
  }
  rebuild_menus();
}

// Used by both the status icon tooltip and the item's ToolTip property; an empty description shows
// as a placeholder.
std::string LinuxTray::tooltip_text() const {
  if (!timer_.running) return "No timer running";
  return "Running: " +
         (timer_.running->description.empty() ? std::string("(no description)")
                                              : timer_.running->description) +
         " — " + elapsed_text(timer_.running->start_ms, now_ms());
}

// Both kinds of tray get the same items: a GtkMenu for the status icon, dbusmenu for item hosts.
void LinuxTray::rebuild_menus() {
  // items_[i] is the callback data for shown_items_[i]: both vectors are rebuilt together and
  // indexed in step below.
  shown_items_ = tray_menu_items(timer_, now_ms());
  std::vector<std::unique_ptr<MenuItemData>> previous = std::move(items_);
  items_.clear();
  for (const auto& item : shown_items_)
    items_.push_back(std::make_unique<MenuItemData>(MenuItemData{this, item.id}));

  // The previous GtkMenu is destroyed and built anew rather than edited, so menu text and enabled
  // states match shown_items_.
  if (menu_ != nullptr) gtk_widget_destroy(menu_);
  menu_ = gtk_menu_new();
  for (std::size_t i = 0; i < shown_items_.size(); ++i) {
    GtkWidget* widget = gtk_menu_item_new_with_label(shown_items_[i].text.c_str());
    gtk_widget_set_sensitive(widget, shown_items_[i].enabled ? TRUE : FALSE);
    g_signal_connect(widget, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
                       auto* d = static_cast<MenuItemData*>(data);
                       d->owner->handler_.on_menu_item(d->id);
                     }),
                     items_[i].get());
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_), widget);
  }
  gtk_widget_show_all(menu_);

  std::string tip = tooltip_text();
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  if (status_icon_) {
    // Only the fallback icon's tooltip is set here; item hosts read ToolTip through property()
    // after the NewToolTip signal below.
    gtk_status_icon_set_title(GTK_STATUS_ICON(status_icon_.get()), "Chronavel");
    gtk_status_icon_set_tooltip_text(GTK_STATUS_ICON(status_icon_.get()), ("Chronavel\n" + tip).c_str());
  }
  G_GNUC_END_IGNORE_DEPRECATIONS

  if (menu_server_) {
    // A fresh root replaces the whole exported tree. Each entry carries its id through the same
    // MenuItemData as the matching GtkMenu item.
    GObjectPtr<DbusmenuMenuitem> root(dbusmenu_menuitem_new());
    for (std::size_t i = 0; i < shown_items_.size(); ++i) {
      GObjectPtr<DbusmenuMenuitem> owned_entry(dbusmenu_menuitem_new());
      DbusmenuMenuitem* entry = owned_entry.get();
      dbusmenu_menuitem_property_set(entry, DBUSMENU_MENUITEM_PROP_LABEL, shown_items_[i].text.c_str());
      dbusmenu_menuitem_property_set_bool(entry, DBUSMENU_MENUITEM_PROP_ENABLED, shown_items_[i].enabled);
      g_signal_connect(entry, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                       G_CALLBACK(+[](DbusmenuMenuitem*, guint, gpointer data) {
                         auto* d = static_cast<MenuItemData*>(data);
                         d->owner->handler_.on_menu_item(d->id);
                       }),
                       items_[i].get());
      dbusmenu_menuitem_child_append(root.get(), entry);
    }
    dbusmenu_server_set_root(menu_server_.get(), root.get());
  }
  // Tells item hosts to read ToolTip again; it does nothing before the item object is registered.
  emit_item_signal("NewToolTip");
  // The old items' data is dropped only now: a signal of the old menu may still be on its way.
  previous.clear();
}

// Emits with no destination, so any listener on the bus may receive it. Without a bus or a
// registered object there is nothing to emit from.
void LinuxTray::emit_item_signal(const char* signal) {
  if (!bus_ || object_id_ == 0) return;
  g_dbus_connection_emit_signal(bus_.get(), nullptr, kItemPath, "org.kde.StatusNotifierItem", signal, nullptr,
                                nullptr);
}

// True when some tray can show the program: either a watcher is on the bus, or the fallback icon
// has been embedded in an XEmbed tray.
bool LinuxTray::host_present() const {
  if (watcher_present_) return true;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  return status_icon_ && gtk_status_icon_is_embedded(GTK_STATUS_ICON(status_icon_.get())) != FALSE;
  G_GNUC_END_IGNORE_DEPRECATIONS
}

// Creates the XEmbed fallback icon. It stays hidden until build_item or the watcher callbacks
// decide it is needed.
void LinuxTray::build_status_icon() {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkStatusIcon* icon = gtk_status_icon_new_from_pixbuf(icon_.get());
  status_icon_.reset(G_OBJECT(icon));
  // Shown only while no StatusNotifierWatcher takes the item.
  gtk_status_icon_set_visible(icon, FALSE);
  auto released = +[](GtkStatusIcon*, GdkEventButton* event, gpointer self) -> gboolean {
    auto* tray = static_cast<LinuxTray*>(self);
    TrayClick click;
    // Button 1 maps to left, 2 to middle, and every other number, such as 3, to right.
    click.button = event->button == 1   ? MouseButton::kLeft
                   : event->button == 2 ? MouseButton::kMiddle
                                        : MouseButton::kRight;
    click.state = ButtonState::kUp;
    click.double_click = event->type != GDK_BUTTON_RELEASE;
    tray->handler_.on_click(click);
    // Returning FALSE leaves the event to any further handlers.
    return FALSE;
  };
  g_signal_connect(icon, "button-release-event", G_CALLBACK(released), this);
  // popup-menu is GTK's request for the icon's context menu; it shows the same GtkMenu that
  // rebuild_menus keeps current.
  g_signal_connect(icon, "popup-menu", G_CALLBACK(+[](GtkStatusIcon*, guint, guint, gpointer self) {
                     static_cast<LinuxTray*>(self)->popup_menu();
                   }),
                   this);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

// Opens the current GtkMenu at the pointer. Both the fallback icon and a host's ContextMenu call
// use it, and the call's coordinates are ignored.
void LinuxTray::popup_menu() {
  gtk_menu_popup_at_pointer(GTK_MENU(menu_), nullptr);
}

std::optional<std::string> LinuxTray::build_item() {
  // A synchronous connect. On failure the fallback icon is shown at once, and build still succeeds
  // with no error.
  bus_.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!bus_) {
    // No session bus: only an XEmbed tray can show the icon.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_status_icon_set_visible(GTK_STATUS_ICON(status_icon_.get()), TRUE);
    G_GNUC_END_IGNORE_DEPRECATIONS
    return std::nullopt;
  }
  GError* raw_error = nullptr;
  // Parses the fixed introspection XML; the parser's error text, if any, is appended to the
  // message returned.
  node_.reset(g_dbus_node_info_new_for_xml(kItemXml, &raw_error));
  GErrorPtr error(raw_error);
  if (!node_) return "the tray item cannot be described: " + std::string(error ? error->message : "");
  // Routes each method call and property read to the LinuxTray passed as user data. The properties
  // are read-only, so there is no setter.
  static const GDBusInterfaceVTable vtable{
      .method_call =
          +[](GDBusConnection*, const char*, const char*, const char*, const char* method,
              GVariant* parameters, GDBusMethodInvocation* invocation,
              gpointer self) { static_cast<LinuxTray*>(self)->method_call(method, parameters, invocation); },
      .get_property =
          +[](GDBusConnection*, const char*, const char*, const char*, const char* name, GError**,
              gpointer self) -> GVariant* { return static_cast<LinuxTray*>(self)->property(name); },
      .set_property = nullptr,
      .padding = {},
  };
  raw_error = nullptr;
  // Registers the one interface described in kItemXml, with this tray as the callbacks' self
  // pointer; an id of zero means registration failed.
  object_id_ = g_dbus_connection_register_object(bus_.get(), kItemPath, node_->interfaces[0], &vtable, this,
                                                 nullptr, &raw_error);
  error.reset(raw_error);
  if (object_id_ == 0) {
    return "the tray item cannot be put on the session bus: " + std::string(error ? error->message : "");
  }

  // The menu, for hosts that draw it themselves; its items come with rebuild_menus().
  menu_server_.reset(dbusmenu_server_new(kMenuPath));
  // Without a menu server the item stays registered but build reports the error, and later
  // rebuilds skip the dbusmenu part.
  if (!menu_server_) return std::string("the tray menu cannot be exported");

  // The process id makes the name unique per running process, for example a suffix of -4321-1 for
  // pid 4321; property() also reports this name as Id.
  bus_name_ = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
  // Owning the name is asynchronous, and its outcome is not observed here.
  owner_id_ = g_bus_own_name_on_connection(bus_.get(), bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                           nullptr, nullptr, nullptr, nullptr);
  // GIO reports the watcher's current state through one of the two callbacks soon after watching
  // starts, and again whenever it appears or leaves, so the fallback icon's visibility is settled
  // from the start.
  watch_id_ = g_bus_watch_name_on_connection(bus_.get(), kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                             &LinuxTray::watcher_appeared_cb, &LinuxTray::watcher_vanished_cb,
                                             this, nullptr);
  return std::nullopt;
}

// A host appeared: register the item with it and hide the fallback so the program is not shown
// twice.
void LinuxTray::watcher_appeared_cb(GDBusConnection*, const char*, const char*, gpointer self) {
  auto* tray = static_cast<LinuxTray*>(self);
  tray->watcher_present_ = true;
  tray->register_with_watcher();
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_status_icon_set_visible(GTK_STATUS_ICON(tray->status_icon_.get()), FALSE);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

// The host left: show the fallback icon so the program stays reachable from an XEmbed tray.
void LinuxTray::watcher_vanished_cb(GDBusConnection*, const char*, gpointer self) {
  auto* tray = static_cast<LinuxTray*>(self);
  tray->watcher_present_ = false;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_status_icon_set_visible(GTK_STATUS_ICON(tray->status_icon_.get()), TRUE);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

void LinuxTray::register_with_watcher() {
  // Asynchronous with no reply callback: the registration sends the item's bus name, and its reply
  // is not read.
  g_dbus_connection_call(bus_.get(), kWatcherName, "/StatusNotifierWatcher", kWatcherName,
                         "RegisterStatusNotifierItem", g_variant_new("(s)", bus_name_.c_str()), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

// Answers each property read with a fresh variant, so ToolTip always reflects the current timer;
// names not declared in kItemXml get nullptr.
GVariant* LinuxTray::property(const char* name) {
  std::string_view n = name;
  if (n == "Category") return g_variant_new_string("ApplicationStatus");
  if (n == "Id") return g_variant_new_string(bus_name_.c_str());
  if (n == "Title") return g_variant_new_string("Chronavel");
  if (n == "Status") return g_variant_new_string("Active");
  if (n == "WindowId") return g_variant_new_int32(0);
  if (n == "IconName" || n == "AttentionIconName" || n == "OverlayIconName") return g_variant_new_string("");
  // A single 32-pixel-square icon, rebuilt on every read.
  if (n == "IconPixmap") return pixmap_of(icon_.get(), 32);
  if (n == "AttentionIconPixmap" || n == "OverlayIconPixmap") return empty_pixmaps();
  if (n == "ToolTip") {
    // The tuple holds icon name, icon pixmaps, title and body text; only the title and the timer
    // text are filled.
    return g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), "Chronavel", tooltip_text().c_str());
  }
  if (n == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  if (n == "Menu") return g_variant_new_object_path(kMenuPath);
  return nullptr;
}

// Every method gets an empty reply, including those that do nothing, so the caller is not left
// waiting.
void LinuxTray::method_call(const char* method, GVariant*, GDBusMethodInvocation* invocation) {
  std::string_view m = method;
  // Activate is reported as a left-button release, the same kind of event a left click on the
  // fallback icon produces.
  if (m == "Activate") {
    // The host reports a finished primary click.
    handler_.on_click(TrayClick{.button = MouseButton::kLeft, .state = ButtonState::kUp});
  } else if (m == "ContextMenu") {
    popup_menu();
  }
  // SecondaryActivate (middle click) and Scroll do nothing.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

}  // namespace chronavel::shell::gtk
