/*
 * Tracks which window listens for which named event and pushes matching events to the pages.
 * listen hands out ids from one counter, so an id is never reused in the process. emit and emit_to
 * both go through deliver, which first copies the matching listeners and then sends one message
 * per listener through the PageSink.
 */
#include "core/event_hub.hpp"

#include <boost/json/object.hpp>

#include <iterator>
#include <vector>

namespace chronavel::shell {

std::int64_t EventHub::listen(std::string_view window_label, std::string_view event) {
  std::int64_t id = next_id_++;
  listeners_.emplace(id, Listener{std::string(window_label), std::string(event)});
  return id;
}

void EventHub::unlisten(std::string_view window_label, std::int64_t id) {
  auto it = listeners_.find(id);
  // Only the window that registered a listener can remove it; an unknown id or another window's id
  // is ignored.
  if (it != listeners_.end() && it->second.window == window_label) listeners_.erase(it);
}

int EventHub::emit(std::string_view event, const boost::json::value& payload) {
  return deliver(nullptr, event, payload);
}

int EventHub::emit_to(std::string_view target_label, std::string_view event,
                      const boost::json::value& payload) {
  std::string target(target_label);
  return deliver(&target, event, payload);
}

void EventHub::forget_window(std::string_view window_label) {
  std::erase_if(listeners_, [&](const auto& entry) { return entry.second.window == window_label; });
}

int EventHub::deliver(const std::string* only_window, std::string_view event,
                      const boost::json::value& payload) {
  // Copy first: a page may add or remove listeners while it handles the message.
  std::vector<std::pair<std::int64_t, Listener>> targets;
  for (const auto& [id, listener] : listeners_) {
    if (listener.event == event && (only_window == nullptr || listener.window == *only_window)) {
      // The listener is copied by value, so the list stays valid if dispatch changes listeners_.
      targets.emplace_back(id, listener);
    }
  }
  for (const auto& [id, listener] : targets) {
    // Each message carries the listener's id, so a window with two listeners for one event
    // receives two messages.
    boost::json::object message{{"kind", "event"}, {"id", id}, {"event", event}, {"payload", payload}};
    sink_.dispatch(listener.window, message);
  }
  // Counts the listeners matched, whatever dispatch did with each message.
  return static_cast<int>(targets.size());
}

}  // namespace chronavel::shell
