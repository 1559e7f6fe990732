#pragma once

#include "core/desktop_services.hpp"
#include "platform/gtk/away_watch.hpp"
#include "platform/gtk/gtk_handles.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

namespace chronavel::shell::gtk {

class LinuxTray;

// What the desktop hands back to the pages.
struct DesktopEvents {
  std::function<void(std::string_view tag, std::string_view action)> notification_action;
  std::function<void(const AwayPeriod& away)> away;
};

// Notifications over org.freedesktop.Notifications (with actions, the icon and our desktop entry),
// the away watch, the XDG autostart entry and the tray's timer menu.
class DesktopIntegration final : public shell::DesktopIntegration {
 public:
  DesktopIntegration(GdkPixbuf* icon, std::filesystem::path autostart_file, std::string start_command,
                     std::optional<int> away_seconds_override, DesktopEvents events);
  DesktopIntegration(const DesktopIntegration&) = delete;
  DesktopIntegration& operator=(const DesktopIntegration&) = delete;
  ~DesktopIntegration() override;

  void set_tray(LinuxTray* tray) { tray_ = tray; }

  std::optional<std::string> notify(std::string_view tag, std::string_view title, std::string_view body,
                                    const std::vector<NotificationAction>& actions) override;
  void close_notification(std::string_view tag) override;
  void watch_away(int seconds) override;
  bool starts_at_login() const override;
  std::optional<std::string> set_starts_at_login(bool enabled) override;
  void set_tray_timer(TrayTimerState timer) override;

 private:
  void on_signal(const char* signal, GVariant* parameters);

  GObjectPtr<GdkPixbuf> icon_;
  std::filesystem::path autostart_file_;
  std::string start_command_;
  std::optional<int> away_override_;
  DesktopEvents events_;
  GObjectPtr<GDBusConnection> bus_;
  guint signal_id_ = 0;
  std::map<std::string, std::uint32_t, std::less<>> shown_;  // tag → the notification service's id
  AwayWatch away_;
  LinuxTray* tray_ = nullptr;
};

}  // namespace chronavel::shell::gtk
