#pragma once

#include "core/tray_menu.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace chronavel::shell {

struct OsInfo {
  std::string platform;  // "linux", "windows", "macos"
  std::string family;    // "unix", "windows"
  std::string version;
  std::string arch;
  std::string locale;  // BCP 47, "en-US"
};

// Hands URLs and files to the desktop. Each answers an error sentence, or nothing on success.
class Opener {
 public:
  virtual ~Opener() = default;
  virtual std::optional<std::string> open_url(std::string_view url) = 0;
  virtual std::optional<std::string> reveal_item_in_dir(std::string_view path) = 0;
};

struct NotificationAction {
  std::string id;     // what comes back when it is chosen
  std::string label;  // what the person reads
};

// What the desktop offers beyond windows: notifications with actions, watching for the person
// being away, starting at login and the tray's timer menu. Failures answer their sentence.
class DesktopIntegration {
 public:
  virtual ~DesktopIntegration() = default;
  // A notification under `tag`; a later one with the same tag replaces it.
  virtual std::optional<std::string> notify(std::string_view tag, std::string_view title,
                                            std::string_view body,
                                            const std::vector<NotificationAction>& actions) = 0;
  virtual void close_notification(std::string_view tag) = 0;
  // Report absences of at least `seconds` (idle input, lock, suspend); 0 stops watching.
  virtual void watch_away(int seconds) = 0;
  virtual bool starts_at_login() const = 0;
  virtual std::optional<std::string> set_starts_at_login(bool enabled) = 0;
  virtual void set_tray_timer(TrayTimerState timer) = 0;
};

}  // namespace chronavel::shell
