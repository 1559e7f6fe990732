/*
 * Each fake implements one core interface and writes what it receives into public vectors or sets
 * that tests compare with expected strings. Canned answers such as positions, sizes, theme and
 * monitor geometry are fixed, so assertions can name exact numbers. DesktopKeys is the only fake
 * here that can refuse on its own: it keeps one set of accelerator strings, so binding a
 * combination that is already held fails. ManualScheduler holds tasks until run_all, and
 * RecordingDesktop can be armed to fail one notification.
 */
#pragma once

// Small recording stand-ins for the platform side of the core: what the core asks for is
// written down so a test can look at it.

#include "core/desktop_services.hpp"
#include "core/hotkey_registry.hpp"
#include "core/page_sink.hpp"
#include "core/scheduler.hpp"
#include "core/window_host.hpp"

#include <boost/json/value.hpp>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace chronavel::shell::testing {

struct RecordingSink : PageSink {
  std::vector<std::pair<std::string, boost::json::value>> messages;
  // Label and message are copied, so tests can inspect them after the sender's values are gone.
  void dispatch(std::string_view label, const boost::json::value& message) override {
    messages.emplace_back(std::string(label), message);
  }
};

// Runs the tasks when the test says so.
struct ManualScheduler : Scheduler {
  std::vector<std::function<void()>> tasks;
  // The delay is ignored; the task runs only when run_all is called.
  void run_after(std::chrono::milliseconds, std::function<void()> task) override {
    tasks.push_back(std::move(task));
  }
  void run_all() {
    // Moving the queue out first lets a task schedule new tasks without disturbing this loop;
    // those wait for the next run_all. The clear gives the moved-from vector a known empty state.
    auto pending = std::move(tasks);
    tasks.clear();
    for (auto& task : pending) task();
  }
};

// A system-wide key table shared by "programs": a combination held by anyone cannot be bound.
struct DesktopKeys : HotkeyBackend {
  std::set<std::string> taken;
  // insert().second is false when the accelerator is already present, so a second bind fails. Keys
  // are compared as accelerator text, so "Shift+Alt+S" and "alt+shift+s" collide.
  bool bind(const KeyCombination& c) override { return taken.insert(to_accelerator(c)).second; }
  // Erasing an absent accelerator does nothing.
  void unbind(const KeyCombination& c) override { taken.erase(to_accelerator(c)); }
};

struct RecordingWindows : WindowHost {
  // std::less<> allows lookups with a string_view without building a std::string.
  std::set<std::string, std::less<>> existing{"main", "widget"};
  std::vector<std::string> calls;

  // The set is ordered, so labels come back sorted.
  std::vector<std::string> labels() const override { return {existing.begin(), existing.end()}; }
  bool exists(std::string_view label) const override { return existing.contains(label); }
  void show(std::string_view l) override { calls.push_back("show " + std::string(l)); }
  void hide(std::string_view l) override { calls.push_back("hide " + std::string(l)); }
  void set_focus(std::string_view l) override { calls.push_back("focus " + std::string(l)); }
  void start_dragging(std::string_view l) override { calls.push_back("drag " + std::string(l)); }
  void toggle_maximize(std::string_view l) override { calls.push_back("maximize " + std::string(l)); }
  void set_position(std::string_view l, int x, int y) override {
    calls.push_back("move " + std::string(l) + " " + std::to_string(x) + "," + std::to_string(y));
  }
  void set_size(std::string_view l, int w, int h) override {
    calls.push_back("size " + std::string(l) + " " + std::to_string(w) + "x" + std::to_string(h));
  }
  PhysicalPoint inner_position(std::string_view) const override { return {10, 20}; }
  PhysicalPoint outer_position(std::string_view) const override { return {8, 0}; }
  PhysicalSize inner_size(std::string_view) const override { return {1366, 812}; }
  PhysicalSize outer_size(std::string_view) const override { return {1370, 840}; }
  double scale_factor(std::string_view) const override { return 1.0; }
  // Only "main" is visible; every other flag is false for every window.
  bool flag(std::string_view label, WindowFlag f) const override {
    return f == WindowFlag::kVisible && label == "main";
  }
  std::string title(std::string_view) const override { return ""; }
  std::string theme(std::string_view) const override { return "light"; }
  std::optional<MonitorInfo> monitor_from_point(int x, int y) const override {
    // The bounds are half-open: x runs from 0 to 1919 and y from 0 to 1079.
    if (x < 0 || y < 0 || x >= 1920 || y >= 1080) return std::nullopt;
    return monitors().front();
  }
  PhysicalPoint cursor_position() const override { return {5, 6}; }
  std::vector<MonitorInfo> monitors() const override {
    // The last two pairs are the work area, which the monitor test expects as position {0,28} and
    // size {1920,1052}.
    return {MonitorInfo{"Screen", {0, 0}, {1920, 1080}, 1.0, {0, 28}, {1920, 1052}}};
  }
  std::optional<MonitorInfo> current_monitor(std::string_view) const override { return monitors().front(); }
  std::optional<MonitorInfo> primary_monitor() const override { return monitors().front(); }
};

struct RecordingOpener : Opener {
  std::vector<std::string> opened;
  std::optional<std::string> open_url(std::string_view url) override {
    opened.emplace_back(url);
    // nullopt reports success; an error would be the message text.
    return std::nullopt;
  }
  std::optional<std::string> reveal_item_in_dir(std::string_view path) override {
    opened.push_back("reveal " + std::string(path));
    return std::nullopt;
  }
};

// Records what the pages ask of the desktop, as text.
struct RecordingDesktop : DesktopIntegration {
  std::vector<std::string> calls;
  bool login = false;
  std::optional<std::string> refuse;  // the next notification fails with this

  std::optional<std::string> notify(std::string_view tag, std::string_view title, std::string_view body,
                                    const std::vector<NotificationAction>& actions) override {
    std::string text = "notify " + std::string(tag) + " " + std::string(title) + ": " + std::string(body);
    for (const auto& a : actions) text += " [" + a.id + "=" + a.label + "]";
    calls.push_back(text);
    // std::exchange returns the armed message and disarms it, so only one notification fails per
    // arming.
    return std::exchange(refuse, std::nullopt);
  }
  void close_notification(std::string_view tag) override { calls.push_back("close " + std::string(tag)); }
  void watch_away(int seconds) override { calls.push_back("away " + std::to_string(seconds)); }
  bool starts_at_login() const override { return login; }
  std::optional<std::string> set_starts_at_login(bool enabled) override {
    login = enabled;
    calls.push_back(enabled ? "login on" : "login off");
    return std::nullopt;
  }
  void set_tray_timer(TrayTimerState timer) override {
    std::string text = "tray";
    // The running entry is optional; with none and no recent items, the record is just "tray".
    if (timer.running)
      text += " running " + timer.running->description + "@" + std::to_string(timer.running->start_ms);
    for (const auto& r : timer.recent) text += " " + r.id;
    calls.push_back(text);
  }
};

}  // namespace chronavel::shell::testing
