#pragma once

#include <boost/json/value.hpp>

#include <string>
#include <utility>

namespace chronavel::shell {

// Answer of one bridge call: a JSON value, or the sentence the page's promise rejects with.
class Outcome {
 public:
  static Outcome value(boost::json::value v = nullptr) { return Outcome(true, std::move(v), {}); }
  static Outcome error(std::string message) { return Outcome(false, nullptr, std::move(message)); }

  bool ok() const { return ok_; }
  const boost::json::value& json() const { return value_; }
  const std::string& message() const { return message_; }

 private:
  Outcome(bool ok, boost::json::value v, std::string message)
      : ok_(ok), value_(std::move(v)), message_(std::move(message)) {}

  bool ok_;
  boost::json::value value_;
  std::string message_;
};

}  // namespace chronavel::shell
