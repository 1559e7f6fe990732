// The window operations the pages call, on GTK windows (logical pixels in, physical pixels out).
#include "platform/gtk/gtk_windows.hpp"

#include <gdk/gdkx.h>

#include <cmath>

namespace chronavel::shell::gtk {
namespace {

// A widget that is null or not yet realized gives a null GdkWindow.
GdkWindow* gdk_of(GtkWidget* widget) {
  return widget != nullptr ? gtk_widget_get_window(widget) : nullptr;
}

// The window system's window while the window is on screen; null while it is unmapped.
GdkWindow* mapped_gdk_of(GtkWidget* widget) {
  GdkWindow* g = gdk_of(widget);
  return g != nullptr && gtk_widget_get_mapped(widget) ? g : nullptr;
}

// Covers the window together with the window manager's frame, in logical pixels.
GdkRectangle frame_extents(GdkWindow* g) {
  GdkRectangle frame{};
  gdk_window_get_frame_extents(g, &frame);
  return frame;
}

// Where GTK has the window placed (logical pixels): all there is while it is unmapped.
GdkPoint placed_position(GtkWidget* window) {
  GdkPoint at{};
  gtk_window_get_position(GTK_WINDOW(window), &at.x, &at.y);
  return at;
}

// The default seat's pointer; null when there is no display or seat.
GdkDevice* pointer_of(GdkDisplay* display) {
  GdkSeat* seat = display != nullptr ? gdk_display_get_default_seat(display) : nullptr;
  return seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
}

// Converts GDK's logical geometry to physical pixels with the monitor's integer scale. For
// example, a monitor at x 1920 with scale 2 reports x 3840. A monitor without a model is named by
// its 1-based index: index 0 becomes "Monitor 1".
MonitorInfo monitor_info(GdkMonitor* monitor, int index) {
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor, &area);
  int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle work{};
  gdk_monitor_get_workarea(monitor, &work);
  const char* model = gdk_monitor_get_model(monitor);
  return MonitorInfo{model != nullptr ? model : "Monitor " + std::to_string(index + 1),
                     {area.x * scale, area.y * scale},
                     {area.width * scale, area.height * scale},
                     static_cast<double>(scale),
                     {work.x * scale, work.y * scale},
                     {work.width * scale, work.height * scale}};
}

// A monitor with its index on the display (the index names a monitor without a model).
MonitorInfo describe_monitor(GdkDisplay* display, GdkMonitor* monitor) {
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    if (gdk_display_get_monitor(display, i) == monitor) return monitor_info(monitor, i);
  }
  // A monitor that is not in the display's list is described with index 0.
  return monitor_info(monitor, 0);
}

// Null only when the display has no primary monitor and no monitors at all.
GdkMonitor* primary_or_first_monitor(GdkDisplay* display) {
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0)
    monitor = gdk_display_get_monitor(display, 0);
  return monitor;
}

// The time of the user's action that asked for the window: without it a window manager's
// focus-stealing prevention may refuse to raise the window (a tray click over D-Bus carries none).
guint32 user_action_time(GtkWidget* window) {
  // The current event's time is used when the call comes from an input event; on X11 the server's
  // current time is used otherwise, and on other backends GDK_CURRENT_TIME remains.
  guint32 time = gtk_get_current_event_time();
  if (time != GDK_CURRENT_TIME) return time;
  GdkWindow* g = gdk_of(window);
  if (g != nullptr && GDK_IS_X11_WINDOW(g)) return gdk_x11_get_server_time(g);
  return GDK_CURRENT_TIME;
}

}  // namespace

// Entries whose window is null are left out, so the list holds only windows that exist.
std::vector<std::string> GtkWindows::labels() const {
  std::vector<std::string> out;
  for (const auto& entry : entries_) {
    if (entry->window != nullptr) out.emplace_back(entry->config->label);
  }
  return out;
}

bool GtkWindows::exists(std::string_view label) const {
  return find(label) != nullptr;
}

void GtkWindows::show(std::string_view label) {
  Entry* e = find(label);
  if (e == nullptr) return;
  // Showing comes first, because deiconify is applied to the window that is then on screen.
  gtk_widget_show(e->window);
  // Shown means on screen: a minimized window is restored, or showing it would change nothing.
  gtk_window_deiconify(GTK_WINDOW(e->window));
}

void GtkWindows::hide(std::string_view label) {
  if (Entry* e = find(label)) gtk_widget_hide(e->window);
}

void GtkWindows::set_focus(std::string_view label) {
  Entry* e = find(label);
  if (e == nullptr) return;
  // Presenting also restores a minimized window: asking for the focus means wanting to use it.
  gtk_window_present_with_time(GTK_WINDOW(e->window), user_action_time(e->window));
}

void GtkWindows::start_dragging(std::string_view label) {
  Entry* e = find(label);
  if (e == nullptr) return;
  GdkDevice* pointer = pointer_of(gtk_widget_get_display(e->window));
  if (pointer == nullptr) return;
  int x = 0;
  int y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  // The move drag starts from the pointer's current position in root coordinates, as if button 1
  // were held there.
  gtk_window_begin_move_drag(GTK_WINDOW(e->window), 1, x, y, GDK_CURRENT_TIME);
}

void GtkWindows::toggle_maximize(std::string_view label) {
  Entry* e = find(label);
  // Windows configured as not maximizable ignore the request, even when a window manager would
  // allow it.
  if (e == nullptr || !e->config->maximizable) return;
  if (gtk_window_is_maximized(GTK_WINDOW(e->window))) {
    gtk_window_unmaximize(GTK_WINDOW(e->window));
  } else {
    gtk_window_maximize(GTK_WINDOW(e->window));
  }
}

void GtkWindows::set_position(std::string_view label, int x, int y) {
  if (Entry* e = find(label)) gtk_window_move(GTK_WINDOW(e->window), x, y);
}

void GtkWindows::set_size(std::string_view label, int width, int height) {
  Entry* e = find(label);
  if (e == nullptr) return;
  // A window that the user may not resize can still be sized by its page.
  gtk_widget_set_size_request(e->window, e->config->resizable ? -1 : width,
                              e->config->resizable ? -1 : height);
  gtk_window_resize(GTK_WINDOW(e->window), width, height);
}

double GtkWindows::scale_factor(std::string_view label) const {
  Entry* e = find(label);
  // GDK's integer scale, returned as a double; 1.0 for an unknown label.
  return e != nullptr ? gtk_widget_get_scale_factor(e->window) : 1.0;
}

PhysicalPoint GtkWindows::inner_position(std::string_view label) const {
  Entry* e = find(label);
  if (e == nullptr) return {};
  int scale = gtk_widget_get_scale_factor(e->window);
  GdkPoint at{};
  // A mapped window reports its client area's screen origin. Otherwise GTK's stored position is
  // used, and either is scaled. For example, (100, 50) at scale 2 gives (200, 100).
  if (GdkWindow* g = mapped_gdk_of(e->window)) {
    gdk_window_get_origin(g, &at.x, &at.y);
  } else {
    at = placed_position(e->window);
  }
  return {at.x * scale, at.y * scale};
}

PhysicalPoint GtkWindows::outer_position(std::string_view label) const {
  Entry* e = find(label);
  if (e == nullptr) return {};
  int scale = gtk_widget_get_scale_factor(e->window);
  GdkPoint at{};
  if (GdkWindow* g = mapped_gdk_of(e->window)) {
    // The frame's corner includes the window manager's decorations, so it can differ from the
    // inner position.
    GdkRectangle frame = frame_extents(g);
    at = {frame.x, frame.y};
  } else {
    at = placed_position(e->window);
  }
  return {at.x * scale, at.y * scale};
}

PhysicalSize GtkWindows::inner_size(std::string_view label) const {
  Entry* e = find(label);
  if (e == nullptr) return {};
  int scale = gtk_widget_get_scale_factor(e->window);
  int width = 0;
  int height = 0;
  gtk_window_get_size(GTK_WINDOW(e->window), &width, &height);
  return {width * scale, height * scale};
}

PhysicalSize GtkWindows::outer_size(std::string_view label) const {
  Entry* e = find(label);
  if (e == nullptr) return {};
  int scale = gtk_widget_get_scale_factor(e->window);
  if (GdkWindow* g = mapped_gdk_of(e->window)) {
    GdkRectangle frame = frame_extents(g);
    return {frame.width * scale, frame.height * scale};
  }
  // Unmapped, no frame is known, so the outer size falls back to the inner size.
  return inner_size(label);
}

bool GtkWindows::flag(std::string_view label, WindowFlag flag) const {
  Entry* e = find(label);
  if (e == nullptr) return false;
  GtkWindow* w = GTK_WINDOW(e->window);
  GdkWindow* g = gdk_of(e->window);
  // Without a GdkWindow the state is empty, so minimized and fullscreen both read false.
  GdkWindowState state = g != nullptr ? gdk_window_get_state(g) : static_cast<GdkWindowState>(0);
  switch (flag) {
    case WindowFlag::kVisible:
      return gtk_widget_get_visible(e->window) != FALSE;
    case WindowFlag::kFocused:
      return gtk_window_is_active(w) != FALSE;
    case WindowFlag::kMinimized:
      return (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    case WindowFlag::kMaximized:
      return gtk_window_is_maximized(w) != FALSE;
    case WindowFlag::kDecorated:
      return gtk_window_get_decorated(w) != FALSE;
    case WindowFlag::kResizable:
      return gtk_window_get_resizable(w) != FALSE;
    case WindowFlag::kFullscreen:
      return (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    case WindowFlag::kClosable:
      return gtk_window_get_deletable(w) != FALSE;
    case WindowFlag::kMaximizable:
      return e->config->maximizable;
    case WindowFlag::kMinimizable:
      return e->config->minimizable;
    case WindowFlag::kEnabled:
      return gtk_widget_is_sensitive(e->window) != FALSE;
    case WindowFlag::kAlwaysOnTop:
      // What the window asked for: a hidden window has no state from the window manager.
      return e->config->always_on_top;
  }
  // Reached only for a value outside the listed flags.
  return false;
}

std::string GtkWindows::title(std::string_view label) const {
  Entry* e = find(label);
  const char* text = e != nullptr ? gtk_window_get_title(GTK_WINDOW(e->window)) : nullptr;
  return text != nullptr ? text : "";
}

std::string GtkWindows::theme(std::string_view label) const {
  Entry* e = find(label);
  // An unknown label counts as light.
  if (e == nullptr) return "light";
  gboolean prefer_dark = FALSE;
  GCharPtr theme_name;
  {
    char* name = nullptr;
    g_object_get(gtk_widget_get_settings(e->window), "gtk-application-prefer-dark-theme", &prefer_dark,
                 "gtk-theme-name", &name, nullptr);
    theme_name.reset(name);
  }
  // Dark when the settings prefer a dark theme or the theme's name ends in "-dark" (as in
  // "Example-dark").
  bool dark_theme = theme_name && std::string_view(theme_name.get()).ends_with("-dark");
  return prefer_dark != FALSE || dark_theme ? "dark" : "light";
}

std::optional<MonitorInfo> GtkWindows::monitor_from_point(int x, int y) const {
  // Compares physical coordinates with half-open bounds and takes the first match. A monitor at
  // (0,0) sized 3840×2160 holds x 3839, but not x 3840.
  for (MonitorInfo& info : monitors()) {
    if (x >= info.position.x && y >= info.position.y && x < info.position.x + info.size.width &&
        y < info.position.y + info.size.height) {
      // The monitor list is a temporary copy, so its element can be moved out.
      return std::move(info);
    }
  }
  return std::nullopt;
}

PhysicalPoint GtkWindows::cursor_position() const {
  GdkDisplay* display = gdk_display_get_default();
  GdkDevice* pointer = pointer_of(display);
  if (pointer == nullptr) return {};
  int x = 0;
  int y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  // GDK's pointer position is logical; it is scaled by the monitor under the pointer, or by 1 when
  // no monitor is found there.
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
  int scale = monitor != nullptr ? gdk_monitor_get_scale_factor(monitor) : 1;
  return {x * scale, y * scale};
}

std::vector<MonitorInfo> GtkWindows::monitors() const {
  std::vector<MonitorInfo> out;
  GdkDisplay* display = gdk_display_get_default();
  int count = display != nullptr ? gdk_display_get_n_monitors(display) : 0;
  for (int i = 0; i < count; ++i) out.push_back(monitor_info(gdk_display_get_monitor(display, i), i));
  return out;
}

std::optional<MonitorInfo> GtkWindows::current_monitor(std::string_view label) const {
  Entry* e = find(label);
  GdkDisplay* display = gdk_display_get_default();
  if (e == nullptr || display == nullptr) return std::nullopt;
  GdkWindow* g = gdk_of(e->window);
  // A window not yet realized, or one whose monitor GDK cannot find, is reported on the primary or
  // first monitor.
  GdkMonitor* monitor = g != nullptr ? gdk_display_get_monitor_at_window(display, g) : nullptr;
  if (monitor == nullptr) monitor = primary_or_first_monitor(display);
  if (monitor == nullptr) return std::nullopt;
  return describe_monitor(display, monitor);
}

std::optional<MonitorInfo> GtkWindows::primary_monitor() const {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return std::nullopt;
  GdkMonitor* monitor = primary_or_first_monitor(display);
  if (monitor == nullptr) return std::nullopt;
  return describe_monitor(display, monitor);
}

}  // namespace chronavel::shell::gtk
