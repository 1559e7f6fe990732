#pragma once

#include "core/hotkey_text.hpp"
#include "core/outcome.hpp"
#include "core/page_sink.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace chronavel::shell {

// The system's global hot-key facility: grabs a combination for the whole desktop.
class HotkeyBackend {
 public:
  virtual ~HotkeyBackend() = default;
  // False when the combination is taken, by another program or by the system.
  virtual bool bind(const KeyCombination& combination) = 0;
  virtual void unbind(const KeyCombination& combination) = 0;
};

enum class KeyState { kPressed, kReleased };

// Which window holds which combination; a combination has at most one holder in the process.
// Both windows' pages register the same hot keys at start-up, in no fixed order; the main window
// must end up holding them, so its registration takes a combination over from another window.
class HotkeyRegistry {
 public:
  static constexpr std::string_view kHolderWindow = "main";

  HotkeyRegistry(HotkeyBackend& backend, PageSink& sink) : backend_(backend), sink_(sink) {}
  HotkeyRegistry(const HotkeyRegistry&) = delete;
  HotkeyRegistry& operator=(const HotkeyRegistry&) = delete;
  ~HotkeyRegistry();

  // Answers the listener id, or "Failed to register shortcut <text>".
  Outcome register_shortcut(std::string_view window_label, std::string_view text);
  Outcome unregister_shortcut(std::string_view window_label, std::string_view text);
  void unregister_window(std::string_view window_label);
  bool is_registered(std::string_view text) const;

  // Called by the backend when a bound combination is pressed or released. A key held down
  // repeats its press; the pages hear one press until the release.
  void on_triggered(const KeyCombination& combination, KeyState state);

 private:
  struct Binding {
    std::int64_t id;
    std::string window;
    std::string text;  // as the page wrote it; handed back with every press
    KeyCombination combination;
    bool held = false;
  };

  HotkeyBackend& backend_;
  PageSink& sink_;
  std::vector<Binding> bindings_;
  std::int64_t next_id_ = 1;
};

}  // namespace chronavel::shell
