#include "platform/gtk/keybinder_hotkeys.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <keybinder.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace chronavel::shell::gtk {
namespace {

bool on_x11() {
  return GDK_IS_X11_DISPLAY(gdk_display_get_default());
}

}  // namespace

KeybinderHotkeys::KeybinderHotkeys() {
  if (!on_x11()) return;  // Wayland offers no global hot keys to programs
  keybinder_init();
  // A held key must repeat as presses alone: without this X sends a release before every
  // repeated press, and the pages would hear the key let go and pressed again many times.
  Bool supported = False;
  XkbSetDetectableAutoRepeat(GDK_DISPLAY_XDISPLAY(gdk_display_get_default()), True, &supported);
  // Without this, combinations with Shift are looked up shifted and never fire.
  keybinder_set_use_cooked_accelerators(FALSE);
}

KeybinderHotkeys::~KeybinderHotkeys() {
  for (const auto& [accelerator, bound] : bound_) keybinder_unbind_all(accelerator.c_str());
  if (filter_installed_) {
    gdk_window_remove_filter(gdk_get_default_root_window(), reinterpret_cast<GdkFilterFunc>(&filter_cb),
                             this);
  }
}

bool KeybinderHotkeys::bind(const KeyCombination& combination) {
  if (!on_x11()) return false;
  std::string accelerator = to_accelerator(combination);
  if (bound_.contains(accelerator)) return false;
  guint keyval = 0;
  GdkModifierType mods{};
  gtk_accelerator_parse(accelerator.c_str(), &keyval, &mods);
  if (keyval == 0) return false;
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  auto bound = std::make_unique<Bound>(Bound{this, combination, XKeysymToKeycode(display, keyval), false});
  if (keybinder_bind_full(accelerator.c_str(), &KeybinderHotkeys::pressed_cb, bound.get(), nullptr) ==
      FALSE) {
    return false;
  }
  if (!filter_installed_) {
    gdk_window_add_filter(gdk_get_default_root_window(), reinterpret_cast<GdkFilterFunc>(&filter_cb), this);
    filter_installed_ = true;
  }
  bound_.emplace(std::move(accelerator), std::move(bound));
  return true;
}

void KeybinderHotkeys::unbind(const KeyCombination& combination) {
  std::string accelerator = to_accelerator(combination);
  auto it = bound_.find(accelerator);
  if (it == bound_.end()) return;
  keybinder_unbind_all(accelerator.c_str());
  bound_.erase(it);
}

void KeybinderHotkeys::pressed_cb(const char*, void* bound) {
  auto* b = static_cast<Bound*>(bound);
  b->held = true;  // the matching key release reports "Released"; repeats are dropped by the registry
  if (b->owner->registry_ != nullptr) b->owner->registry_->on_triggered(b->combination, KeyState::kPressed);
}

int KeybinderHotkeys::filter_cb(void* xevent, void*, void* self) {
  auto* event = static_cast<XEvent*>(xevent);
  if (event->type != KeyRelease) return GDK_FILTER_CONTINUE;
  auto* hotkeys = static_cast<KeybinderHotkeys*>(self);
  for (auto& [accelerator, bound] : hotkeys->bound_) {
    if (bound->held && bound->keycode == event->xkey.keycode) {
      bound->held = false;
      // Copy: the page's handler may unregister this very combination.
      KeyCombination combination = bound->combination;
      if (hotkeys->registry_ != nullptr) hotkeys->registry_->on_triggered(combination, KeyState::kReleased);
      break;
    }
  }
  return GDK_FILTER_CONTINUE;
}

}  // namespace chronavel::shell::gtk
