/*
 * Keeps one Binding per grabbed combination, along with the window that hears it, and asks the
 * backend to grab or release the combination on the desktop. A registration from the holder window
 * takes a combination over from another window without grabbing it again. on_triggered turns the
 * backend's press and release reports into at most one press and one release per hold, and sends
 * each to the holding window through the PageSink.
 */
#include "core/hotkey_registry.hpp"

#include <boost/json/object.hpp>

#include <algorithm>

namespace chronavel::shell {

HotkeyRegistry::~HotkeyRegistry() {
  // Releases every grab still held when the registry goes away.
  for (const auto& binding : bindings_) backend_.unbind(binding.combination);
}

Outcome HotkeyRegistry::register_shortcut(std::string_view window_label, std::string_view text) {
  auto failed = [&] { return Outcome::error("Failed to register shortcut " + std::string(text)); };
  auto combination = parse_key_combination(text);
  if (!combination) return failed();
  auto held = std::ranges::find(bindings_, *combination, &Binding::combination);
  if (held != bindings_.end()) {
    // A second registration fails unless the caller is "main" and the current holder is not; if
    // "widget" registered Ctrl+K first, "main" takes it over, and a later registration by "widget"
    // fails.
    if (window_label != kHolderWindow || held->window == kHolderWindow) return failed();
    // The grab stays; only the window that hears the presses changes.
    bindings_.erase(held);
  } else if (!backend_.bind(*combination)) {
    return failed();
  }
  // A takeover also gets a fresh id, and the held state starts again at false.
  std::int64_t id = next_id_++;
  bindings_.push_back({id, std::string(window_label), std::string(text), *combination, false});
  return Outcome::value(id);
}

Outcome HotkeyRegistry::unregister_shortcut(std::string_view window_label, std::string_view text) {
  auto combination = parse_key_combination(text);
  // Text that cannot be parsed is an error; a valid combination the caller does not hold is a
  // success that changes nothing.
  if (!combination) return Outcome::error("Invalid shortcut " + std::string(text));
  // Matches only the caller's own binding, so one window cannot release another window's grab.
  auto it = std::ranges::find_if(
      bindings_, [&](const Binding& b) { return b.combination == *combination && b.window == window_label; });
  if (it != bindings_.end()) {
    backend_.unbind(it->combination);
    bindings_.erase(it);
  }
  return Outcome::value();
}

void HotkeyRegistry::unregister_window(std::string_view window_label) {
  std::erase_if(bindings_, [&](const Binding& b) {
    if (b.window != window_label) return false;
    // Released inside the predicate, which erase_if calls once per binding.
    backend_.unbind(b.combination);
    return true;
  });
}

bool HotkeyRegistry::is_registered(std::string_view text) const {
  auto combination = parse_key_combination(text);
  // True whichever window holds the combination.
  return combination &&
         std::ranges::any_of(bindings_, [&](const Binding& b) { return b.combination == *combination; });
}

void HotkeyRegistry::on_triggered(const KeyCombination& combination, KeyState state) {
  auto it = std::ranges::find(bindings_, combination, &Binding::combination);
  if (it == bindings_.end()) return;
  bool pressed = state == KeyState::kPressed;
  // Drops a repeated press while the key is held and a release that has no press before it.
  if (it->held == pressed) return;  // a repeat of the press, or a release without a press
  it->held = pressed;
  boost::json::object message{{"kind", "hotkey"},
                              {"id", it->id},
                              {"shortcut", it->text},
                              {"state", pressed ? "Pressed" : "Released"}};
  sink_.dispatch(it->window, message);
}

}  // namespace chronavel::shell
