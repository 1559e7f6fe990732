#include "core/command_handler.hpp"

#include "core/grant_set.hpp"

#include <boost/json/object.hpp>

#include <string>

namespace chronavel::shell {
namespace json = boost::json;
namespace {

const json::object& empty_object() {
  static const json::object kEmpty;
  return kEmpty;
}

}  // namespace

Outcome CommandHandler::handle(std::string_view window_label, std::string_view command,
                               const json::value& args) {
  // The floating window's own commands: constant answers, no argument read, no grant needed.
  if (command == "set_widget_interactive") return Outcome::value(nullptr);
  if (command == "is_cursor_over_widget") return Outcome::value(false);

  switch (check_grant(window_label, command)) {
    case GrantCheck::kUnknown:
      return Outcome::error("Command " + std::string(command) + " not found");
    case GrantCheck::kRefused:
      return Outcome::error("Permission denied: " + std::string(command) + " is not allowed in window " +
                            std::string(window_label));
    case GrantCheck::kGranted:
      break;
  }
  const Operation* operation = find_operation(command);
  // Granted, but this shell does not provide it (menus and trays of the pages' own).
  if (operation == nullptr || operation->handler == nullptr) {
    return Outcome::error("Command " + std::string(command) + " not found");
  }
  OperationCall call{s_, window_label, command, args.is_object() ? args.as_object() : empty_object(), {}};
  if (operation->target == Target::kWindow) {
    // The window operated on: `label` when given, else the caller's own.
    const json::value* label = call.args.if_contains("label");
    if (label == nullptr || label->is_null()) {
      call.label = window_label;
    } else if (label->is_string()) {
      call.label = label->as_string();
    } else {
      return Outcome::error("Invalid arguments for " + std::string(command) + ": `label` must be a string");
    }
    if (!s_.windows.exists(call.label))
      return Outcome::error("Window " + std::string(call.label) + " not found");
  }
  return operation->handler(call);
}

}  // namespace chronavel::shell
