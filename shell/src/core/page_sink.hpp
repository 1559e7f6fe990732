#pragma once

#include <boost/json/value.hpp>

#include <string_view>

namespace chronavel::shell {

// Delivers a message to the pages of one window (the page side's `__dispatch`).
class PageSink {
 public:
  virtual ~PageSink() = default;
  virtual void dispatch(std::string_view window_label, const boost::json::value& message) = 0;
};

}  // namespace chronavel::shell
