/*
 * Notices when the user is away and reports each absence as an AwayPeriod once they return. Idle
 * time comes from the X screen saver extension or, failing that, from GNOME Mutter or the
 * freedesktop screen saver on the session bus. login1 signals on the system bus add suspend and
 * lock as ways to go away. poll reschedules itself through a single GLib timeout, went_away and
 * came_back open and close the period held in away_since_, and reported_until_ keeps time already
 * reported from counting twice. Nothing is reported until set_threshold gives a positive
 * threshold.
 */
#include "platform/gtk/away_watch.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace chronavel::shell::gtk {
namespace {

// Wall-clock epoch milliseconds, the unit of AwayPeriod.
std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Coming back is noticed within this; it is also the shortest wait between two looks.
constexpr std::int64_t kReturnPollMs = 1000;

}  // namespace

AwayWatch::AwayWatch(std::function<void(const AwayPeriod&)> report) : report_(std::move(report)) {
  GdkDisplay* display = gdk_display_get_default();
  // The screen saver extension works only on an X11 display. Elsewhere x_display_ stays unset and
  // idle time must come over D-Bus.
  if (display != nullptr && GDK_IS_X11_DISPLAY(display)) {
    x_display_ = gdk_x11_display_get_xdisplay(display);
    int event_base = 0;
    int error_base = 0;
    has_screen_saver_ = XScreenSaverQueryExtension(x_display_, &event_base, &error_base) != 0;
  }
  // Connection errors are discarded. A missing bus leaves its pointer empty, and whatever needs
  // that bus is skipped.
  session_.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  system_.reset(g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr));
  if (system_) {
    // The unary + turns the captureless lambda into a plain function pointer for GDBus. The user
    // data is this, which is why the destructor unsubscribes.
    auto on_signal =
        +[](GDBusConnection*, const char*, const char*, const char*, const char* signal, GVariant* parameters,
            gpointer self) { static_cast<AwayWatch*>(self)->on_login1(signal, parameters); };
    sleep_id_ = g_dbus_connection_signal_subscribe(
        system_.get(), "org.freedesktop.login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
        "/org/freedesktop/login1", nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_signal, this, nullptr);
    // Lock and Unlock of any of our sessions: the process rarely knows which session it runs in.
    lock_id_ = g_dbus_connection_signal_subscribe(system_.get(), "org.freedesktop.login1",
                                                  "org.freedesktop.login1.Session", nullptr, nullptr, nullptr,
                                                  G_DBUS_SIGNAL_FLAGS_NONE, on_signal, this, nullptr);
  }
}

AwayWatch::~AwayWatch() {
  if (poll_id_ != 0) g_source_remove(poll_id_);
  if (system_) {
    if (sleep_id_ != 0) g_dbus_connection_signal_unsubscribe(system_.get(), sleep_id_);
    if (lock_id_ != 0) g_dbus_connection_signal_unsubscribe(system_.get(), lock_id_);
  }
}

void AwayWatch::set_threshold(int seconds) {
  // Negative seconds count as 0, which stops watching. A real change drops any open period without
  // reporting it, and, if positive, looks at once.
  std::int64_t threshold = static_cast<std::int64_t>(std::max(seconds, 0)) * 1000;
  if (threshold == threshold_ms_) return;
  threshold_ms_ = threshold;
  if (poll_id_ != 0) g_source_remove(poll_id_);
  poll_id_ = 0;
  away_since_.reset();
  last_idle_ = 0;
  if (threshold_ms_ > 0) poll();
}

std::optional<std::int64_t> AwayWatch::idle_ms() {
  if (has_screen_saver_) {
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    std::optional<std::int64_t> idle;
    // info->idle is milliseconds since the last input on this display.
    if (info != nullptr && XScreenSaverQueryInfo(x_display_, DefaultRootWindow(x_display_), info) != 0) {
      idle = static_cast<std::int64_t>(info->idle);
    }
    if (info != nullptr) XFree(info);
    if (idle) return idle;
  }
  if (!session_) return std::nullopt;
  // GNOME on Wayland, then desktops that offer the freedesktop screen saver (seconds).
  GVariantPtr mutter(g_dbus_connection_call_sync(
      session_.get(), "org.gnome.Mutter.IdleMonitor", "/org/gnome/Mutter/IdleMonitor/Core",
      "org.gnome.Mutter.IdleMonitor", "GetIdletime", nullptr, G_VARIANT_TYPE("(t)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, 500, nullptr, nullptr));
  // Each D-Bus call waits at most 500 ms and never starts a service. An absent or failing source
  // falls through to the next one.
  if (mutter) {
    guint64 idle = 0;
    g_variant_get(mutter.get(), "(t)", &idle);
    return static_cast<std::int64_t>(idle);
  }
  GVariantPtr saver(g_dbus_connection_call_sync(session_.get(), "org.freedesktop.ScreenSaver",
                                                "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
                                                "GetSessionIdleTime", nullptr, G_VARIANT_TYPE("(u)"),
                                                G_DBUS_CALL_FLAGS_NO_AUTO_START, 500, nullptr, nullptr));
  if (saver) {
    guint32 seconds = 0;
    g_variant_get(saver.get(), "(u)", &seconds);
    return static_cast<std::int64_t>(seconds) * 1000;
  }
  return std::nullopt;
}

void AwayWatch::schedule(std::int64_t delay_ms) {
  if (poll_id_ != 0) g_source_remove(poll_id_);
  // Any earlier timeout is removed first, so at most one is pending. The delay is clamped to
  // between 1 second and 1 hour. For example, a 300 s threshold with 120 s idle schedules the next
  // look 180 s later.
  poll_id_ = g_timeout_add(
      static_cast<guint>(std::clamp<std::int64_t>(delay_ms, kReturnPollMs, 3600 * 1000)),
      +[](gpointer self) -> gboolean {
        auto* watch = static_cast<AwayWatch*>(self);
        // Returning G_SOURCE_REMOVE ends this source, so its id is cleared before poll can
        // schedule a new one.
        watch->poll_id_ = 0;
        watch->poll();
        return G_SOURCE_REMOVE;
      },
      this);
}

// Looks only as often as needed: while present, next when the threshold could first be reached;
// while away, every second so the return is noticed at once.
void AwayWatch::poll() {
  if (threshold_ms_ <= 0) return;
  auto idle = idle_ms();
  if (!idle) return;  // no way to tell idle time here; lock and suspend still count
  std::int64_t now = now_ms();
  if (away_since_) {
    // A drop in idle time means input arrived. The return time is now minus the new idle. For
    // example, idle falling from 400,000 to 2,000 means the user came back 2 s ago.
    if (*idle < last_idle_) {
      last_idle_ = *idle;
      came_back(now - *idle, "idle");
      schedule(threshold_ms_ - *idle);
      return;
    }
    last_idle_ = *idle;
    schedule(kReturnPollMs);
    return;
  }
  last_idle_ = *idle;
  // Time already asked about (a suspend just reported) does not count again.
  std::int64_t last_input = std::max(now - *idle, reported_until_);
  // With a 300,000 ms threshold and 310,000 ms idle, the period starts 310 s ago and is reported
  // only on return.
  if (now - last_input >= threshold_ms_) {
    away_since_ = last_input;
    schedule(kReturnPollMs);
  } else {
    schedule(threshold_ms_ - (now - last_input));
  }
}

void AwayWatch::went_away(std::int64_t now) {
  if (threshold_ms_ <= 0) return;
  // Without an idle source, the last input counts as now. An earlier start already open is kept,
  // so idling before a lock counts from the idle. Polling stops until wake or unlock.
  std::int64_t last_input = now - idle_ms().value_or(0);
  last_input = std::max(last_input, reported_until_);
  away_since_ = away_since_ ? std::min(*away_since_, last_input) : last_input;
  if (poll_id_ != 0) g_source_remove(poll_id_);
  poll_id_ = 0;
}

void AwayWatch::came_back(std::int64_t back_at, const char* reason) {
  if (!away_since_) return;
  AwayPeriod away{.from_ms = *away_since_, .to_ms = back_at, .reason = reason};
  away_since_.reset();
  // Periods shorter than the threshold are dropped, such as a 10 s lock under a 5 min threshold. A
  // reported period moves reported_until_ so that polling never counts it again.
  if (away.to_ms - away.from_ms < threshold_ms_) return;
  reported_until_ = away.to_ms;
  report_(away);
}

void AwayWatch::on_login1(const char* signal, GVariant* parameters) {
  std::int64_t now = now_ms();
  if (std::strcmp(signal, "PrepareForSleep") == 0 &&
      g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) {
    gboolean sleeping = FALSE;
    g_variant_get(parameters, "(b)", &sleeping);
    if (sleeping != FALSE) {
      went_away(now);
    } else {
      came_back(now, "sleep");
      last_idle_ = 0;
      // went_away stopped polling, so it resumes a second after waking.
      if (threshold_ms_ > 0) schedule(kReturnPollMs);
    }
  } else if (std::strcmp(signal, "Lock") == 0) {
    // Lock and Unlock arrive from any login1 session, and each is handled like suspend and wake.
    went_away(now);
  } else if (std::strcmp(signal, "Unlock") == 0) {
    came_back(now, "lock");
    last_idle_ = 0;
    if (threshold_ms_ > 0) schedule(kReturnPollMs);
  }
}

}  // namespace chronavel::shell::gtk
