/*
 * Runs one after-commit listener for `EventBus::publish`, logging anything it throws with the
 * demangled event type instead of passing it on.
 */
#include "pipeline/events.hpp"

#include <exception>

#include <spdlog/spdlog.h>
#include <boost/core/demangle.hpp>

namespace chronavel {

void EventBus::deliver(const Listener& listener, const void* event, const char* type_name) {
  try {
    listener(event);
  } catch (const std::exception& e) {
    spdlog::error("a listener of {} failed after the change was committed: {}",
                  boost::core::demangle(type_name), e.what());
  } catch (...) {
    // An exception not derived from `std::exception` has no message, so only the event type is
    // logged.
    spdlog::error("a listener of {} failed after the change was committed", boost::core::demangle(type_name));
  }
}

}  // namespace chronavel
