#pragma once

#include "core/page_sink.hpp"

#include <boost/json/value.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace chronavel::shell {

// Listeners of named events, per window. Ids are unique for the whole process.
class EventHub {
 public:
  explicit EventHub(PageSink& sink) : sink_(sink) {}

  std::int64_t listen(std::string_view window_label, std::string_view event);
  void unlisten(std::string_view window_label, std::int64_t id);

  // Both answer how many listeners the event reached.
  int emit(std::string_view event, const boost::json::value& payload);
  int emit_to(std::string_view target_label, std::string_view event, const boost::json::value& payload);

  // A window whose document is replaced loses its listeners.
  void forget_window(std::string_view window_label);

 private:
  struct Listener {
    std::string window;
    std::string event;
  };

  int deliver(const std::string* only_window, std::string_view event, const boost::json::value& payload);

  PageSink& sink_;
  std::map<std::int64_t, Listener> listeners_;
  std::int64_t next_id_ = 1;
};

}  // namespace chronavel::shell
