#pragma once

#include "core/operation_table.hpp"
#include "core/outcome.hpp"

#include <boost/json/value.hpp>

#include <string_view>

namespace chronavel::shell {

// Answers every call of the pages' bridge: the two application commands, then the operations
// of the operation table; anything else is refused.
class CommandHandler {
 public:
  explicit CommandHandler(ShellServices services) : s_(services) {}

  Outcome handle(std::string_view window_label, std::string_view command, const boost::json::value& args);

 private:
  ShellServices s_;
};

}  // namespace chronavel::shell
