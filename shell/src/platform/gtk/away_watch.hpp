#pragma once

#include "platform/gtk/gtk_handles.hpp"

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

typedef struct _XDisplay Display;

namespace chronavel::shell::gtk {

// A time the person was not at the machine: from their last input to their return (epoch ms).
struct AwayPeriod {
  std::int64_t from_ms = 0;
  std::int64_t to_ms = 0;
  std::string reason;  // "idle", "sleep" or "lock"
};

// Watches input idle time (the X screen-saver extension; GNOME's idle monitor or the freedesktop
// screen saver elsewhere), screen lock and suspend (login1 on the system bus), and reports each
// absence of at least the threshold once, when the person is back.
class AwayWatch {
 public:
  explicit AwayWatch(std::function<void(const AwayPeriod&)> report);
  AwayWatch(const AwayWatch&) = delete;
  AwayWatch& operator=(const AwayWatch&) = delete;
  ~AwayWatch();

  // 0 stops watching.
  void set_threshold(int seconds);

 private:
  std::optional<std::int64_t> idle_ms();
  void poll();
  void schedule(std::int64_t delay_ms);
  void went_away(std::int64_t now);  // suspend or lock
  void came_back(std::int64_t now, const char* reason);
  void on_login1(const char* signal, GVariant* parameters);

  std::function<void(const AwayPeriod&)> report_;
  std::int64_t threshold_ms_ = 0;
  Display* x_display_ = nullptr;
  bool has_screen_saver_ = false;
  GObjectPtr<GDBusConnection> session_;
  GObjectPtr<GDBusConnection> system_;
  guint poll_id_ = 0;
  guint sleep_id_ = 0;
  guint lock_id_ = 0;
  std::optional<std::int64_t> away_since_;  // the last input before an absence that is still going on
  std::int64_t last_idle_ = 0;
  std::int64_t reported_until_ = 0;  // an absence is asked about once
};

}  // namespace chronavel::shell::gtk
