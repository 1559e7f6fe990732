#pragma once

#include "core/hotkey_registry.hpp"

#include <map>
#include <memory>
#include <string>

namespace chronavel::shell::gtk {

// System-wide hot keys on X11 through keybinder; releases come from a filter on the root window.
class KeybinderHotkeys final : public HotkeyBackend {
 public:
  KeybinderHotkeys();
  KeybinderHotkeys(const KeybinderHotkeys&) = delete;
  KeybinderHotkeys& operator=(const KeybinderHotkeys&) = delete;
  ~KeybinderHotkeys() override;

  void set_registry(HotkeyRegistry* registry) { registry_ = registry; }

  bool bind(const KeyCombination& combination) override;
  void unbind(const KeyCombination& combination) override;

 private:
  struct Bound {
    KeybinderHotkeys* owner;
    KeyCombination combination;
    unsigned keycode;
    bool held;
  };

  static void pressed_cb(const char* keystring, void* bound);
  static int filter_cb(void* xevent, void* event, void* self);

  HotkeyRegistry* registry_ = nullptr;
  std::map<std::string, std::unique_ptr<Bound>> bound_;  // by accelerator
  bool filter_installed_ = false;
};

}  // namespace chronavel::shell::gtk
