/*
 * Provides the GTK shell's desktop services. Notifications go to the freedesktop Notifications
 * service on the session bus and are tracked by the caller's tag. A later notify with the same tag
 * replaces the one on screen, and clicked actions are mapped back to their tag. The away watch's
 * reports are forwarded to events_.away. This code also writes or removes the autostart desktop
 * file and passes timer state to the tray once one is set. Without a session bus, notify returns
 * an error message and close_notification does nothing.
 */
#include "platform/gtk/desktop_integration.hpp"

#include "core/app_identity.hpp"
#include "platform/gtk/linux_tray.hpp"

#include <glib/gstdio.h>

#include <iostream>

namespace chronavel::shell::gtk {
namespace {

constexpr const char* kNotifications = "org.freedesktop.Notifications";
constexpr const char* kNotificationsPath = "/org/freedesktop/Notifications";

// The icon as the notification protocol's raw image: width, height, row stride, alpha, bits per
// sample, channels, pixels.
GVariant* image_data(GdkPixbuf* icon) {
  // The image is always scaled to 64×64. add_alpha makes sure there are four channels, so the
  // fixed "8 bits, 4 channels" fields below match the pixel data.
  GObjectPtr<GdkPixbuf> scaled(gdk_pixbuf_scale_simple(icon, 64, 64, GDK_INTERP_BILINEAR));
  GObjectPtr<GdkPixbuf> rgba(gdk_pixbuf_add_alpha(scaled.get(), FALSE, 0, 0, 0));
  guint length = 0;
  const guint8* pixels = gdk_pixbuf_get_pixels_with_length(rgba.get(), &length);
  // g_variant_new_fixed_array copies the pixels, so the variant stays valid after rgba is released
  // when this function returns.
  return g_variant_new("(iiibii@ay)", gdk_pixbuf_get_width(rgba.get()), gdk_pixbuf_get_height(rgba.get()),
                       gdk_pixbuf_get_rowstride(rgba.get()), TRUE, 8, 4,
                       g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, pixels, length, 1));
}

}  // namespace

// The icon gets its own reference. The away_ lambda reads events_ each time it reports, so events_
// must be set before any absence is reported.
DesktopIntegration::DesktopIntegration(GdkPixbuf* icon, std::filesystem::path autostart_file,
                                       std::string start_command, std::optional<int> away_seconds_override,
                                       DesktopEvents events)
    : icon_(icon != nullptr ? GDK_PIXBUF(g_object_ref(icon)) : nullptr),
      autostart_file_(std::move(autostart_file)),
      start_command_(std::move(start_command)),
      away_override_(away_seconds_override),
      events_(std::move(events)),
      away_([this](const AwayPeriod& away) {
        // With no away callback set, reported absences are dropped.
        if (events_.away) events_.away(away);
      }) {
  // Errors are ignored: a null bus just leaves notifications unavailable.
  bus_.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (bus_) {
    // Subscribes to every member of the Notifications interface at its path; on_signal picks out
    // the two it handles by name.
    signal_id_ = g_dbus_connection_signal_subscribe(
        bus_.get(), nullptr, kNotifications, nullptr, kNotificationsPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        +[](GDBusConnection*, const char*, const char*, const char*, const char* signal, GVariant* parameters,
            gpointer self) { static_cast<DesktopIntegration*>(self)->on_signal(signal, parameters); },
        this, nullptr);
  }
}

DesktopIntegration::~DesktopIntegration() {
  if (signal_id_ != 0 && bus_) g_dbus_connection_signal_unsubscribe(bus_.get(), signal_id_);
}

std::optional<std::string> DesktopIntegration::notify(std::string_view tag, std::string_view title,
                                                      std::string_view body,
                                                      const std::vector<NotificationAction>& actions) {
  if (!bus_) return "Notifications are not available: no session bus";
  GVariantBuilder action_list;
  // The protocol takes actions as a flat list of id and label pairs, e.g.
  // {snooze,"Snooze"},{stop,"Stop"} becomes ["snooze","Snooze","stop","Stop"].
  g_variant_builder_init(&action_list, G_VARIANT_TYPE("as"));
  for (const auto& action : actions) {
    g_variant_builder_add(&action_list, "s", action.id.c_str());
    g_variant_builder_add(&action_list, "s", action.label.c_str());
  }
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  std::string entry(kAppIdentity.identifier);
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(entry.c_str()));
  if (icon_) g_variant_builder_add(&hints, "{sv}", "image-data", image_data(icon_.get()));
  // A question waits for its answer instead of fading away.
  if (!actions.empty()) g_variant_builder_add(&hints, "{sv}", "resident", g_variant_new_boolean(TRUE));
  // A replaces id of 0 asks for a new notification. A known tag passes the id the server gave
  // before, so the server replaces that notification.
  auto replaces = shown_.find(tag);
  std::string title_text(title);
  std::string body_text(body);
  GError* raw_error = nullptr;
  // Blocks for up to 5000 ms. The expiry argument is -1 (server default) for plain messages and 0
  // (never expires) when there are actions.
  GVariantPtr answer(g_dbus_connection_call_sync(
      bus_.get(), kNotifications, kNotificationsPath, kNotifications, "Notify",
      g_variant_new("(susssasa{sv}i)", std::string(kAppIdentity.product_name).c_str(),
                    replaces != shown_.end() ? replaces->second : 0U, entry.c_str(), title_text.c_str(),
                    body_text.c_str(), &action_list, &hints, actions.empty() ? -1 : 0),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &raw_error));
  GErrorPtr error(raw_error);
  if (!answer) return "The notification could not be shown: " + std::string(error ? error->message : "");
  guint32 id = 0;
  g_variant_get(answer.get(), "(u)", &id);
  // Stores the id the server returned, which can differ from the one it replaced.
  shown_[std::string(tag)] = id;
  return std::nullopt;
}

void DesktopIntegration::close_notification(std::string_view tag) {
  auto it = shown_.find(tag);
  if (it == shown_.end() || !bus_) return;
  // Sent without waiting for a reply, and the tag is forgotten at once whatever the outcome.
  g_dbus_connection_call(bus_.get(), kNotifications, kNotificationsPath, kNotifications, "CloseNotification",
                         g_variant_new("(u)", it->second), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                         nullptr, nullptr);
  shown_.erase(it);
}

void DesktopIntegration::on_signal(const char* signal, GVariant* parameters) {
  std::string_view name = signal;
  guint32 id = 0;
  // ActionInvoked carries the notification id and the action key. The id is looked up among our
  // tags, and an id not in shown_ is ignored.
  if (name == "ActionInvoked") {
    const char* action = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &action);
    for (const auto& [tag, shown] : shown_) {
      if (shown != id) continue;
      std::string tag_copy = tag;  // the handler may close the notification
      if (events_.notification_action) events_.notification_action(tag_copy, action);
      return;
    }
  } else if (name == "NotificationClosed") {
    guint32 reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    // A closed notification frees its tag, so the next notify with that tag creates a new
    // notification. The close reason is not used.
    std::erase_if(shown_, [id](const auto& item) { return item.second == id; });
  }
}

void DesktopIntegration::watch_away(int seconds) {
  // The override replaces only a positive threshold, so watch_away(0) still stops watching. With
  // an override of 5: 300 becomes 5, and 0 stays 0.
  away_.set_threshold(away_override_ && seconds > 0 ? *away_override_ : seconds);
}

// Only the file's presence counts; its contents are not checked.
bool DesktopIntegration::starts_at_login() const {
  return std::filesystem::exists(autostart_file_);
}

std::optional<std::string> DesktopIntegration::set_starts_at_login(bool enabled) {
  std::error_code failure;
  if (!enabled) {
    // Removing a file that does not exist sets no error code, so turning off an already-absent
    // entry succeeds.
    std::filesystem::remove(autostart_file_, failure);
    if (failure) return "The login item could not be removed: " + failure.message();
    return std::nullopt;
  }
  std::filesystem::create_directories(autostart_file_.parent_path(), failure);
  if (failure) return "The login item could not be written: " + failure.message();
  // Quoted for the Exec key: the program's path may hold spaces.
  std::string exec = "\"";
  for (char c : start_command_) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') exec += '\\';
    exec += c;
  }
  exec += "\" --hidden";
  std::string entry =
      "[Desktop Entry]\nType=Application\nName=Chronavel\nComment=Start Chronavel in the tray\n"
      "Exec=" +
      exec + "\nIcon=" + std::string(kAppIdentity.identifier) +
      "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
  GError* raw_error = nullptr;
  // Writes the whole entry, replacing any existing file.
  if (g_file_set_contents(autostart_file_.c_str(), entry.c_str(), static_cast<gssize>(entry.size()),
                          &raw_error) == FALSE) {
    GErrorPtr error(raw_error);
    return "The login item could not be written: " + std::string(error ? error->message : "");
  }
  return std::nullopt;
}

void DesktopIntegration::set_tray_timer(TrayTimerState timer) {
  // Does nothing until set_tray has given a tray.
  if (tray_ != nullptr) tray_->set_timer(std::move(timer));
}

}  // namespace chronavel::shell::gtk
