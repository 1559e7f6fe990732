#pragma once

#include "core/desktop_services.hpp"
#include "core/event_hub.hpp"
#include "core/hotkey_registry.hpp"
#include "core/outcome.hpp"
#include "core/path_ops.hpp"
#include "core/store_service.hpp"
#include "core/window_host.hpp"

#include <boost/json/value.hpp>

#include <string_view>

namespace chronavel::shell {

struct ShellServices {
  WindowHost& windows;
  EventHub& events;
  HotkeyRegistry& hotkeys;
  StoreService& stores;
  Opener& opener;
  const OsInfo& os;
  std::string_view host_version;
  DirectoryLookup directories;
};

// Answers every call of the pages' bridge: the two application commands, then the granted
// operations; anything else is refused.
class CommandHandler {
 public:
  explicit CommandHandler(ShellServices services) : s_(services) {}

  Outcome handle(std::string_view window_label, std::string_view command, const boost::json::value& args);

 private:
  Outcome operation(std::string_view window_label, std::string_view name, const boost::json::object& args);
  Outcome window_operation(std::string_view caller, std::string_view op, const boost::json::object& args);
  Outcome store_operation(std::string_view caller, std::string_view op, const boost::json::object& args);

  ShellServices s_;
};

}  // namespace chronavel::shell
