#pragma once

#include "core/desktop_services.hpp"
#include "core/event_hub.hpp"
#include "core/hotkey_registry.hpp"
#include "core/outcome.hpp"
#include "core/path_ops.hpp"
#include "core/store_service.hpp"
#include "core/window_host.hpp"

#include <boost/json/object.hpp>

#include <span>
#include <string>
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
  DesktopIntegration* desktop = nullptr;  // notifications, away, autostart, tray timer
};

// One call of an operation, as its handler sees it.
struct OperationCall {
  ShellServices& services;
  std::string_view caller;  // the calling window
  std::string_view name;
  const boost::json::object& args;
  std::string_view label;  // the window operated on, for operations on a window
};

enum class Grant {
  kGranted,
  kRefused,  // known, but no page may call it
};

enum class Target {
  kNone,
  kWindow,  // `label` (default: the caller's window) must name an open window
};

using OperationHandler = Outcome (*)(OperationCall& call);

// Every operation the shell knows: its name (`<service>.<operation>`), whether the pages are
// granted it, and what answers it. A granted operation without a handler is one this shell does
// not provide ("Command <name> not found"). shell/BRIDGE.md and the pages' bridge types are
// checked against this table by a test.
struct Operation {
  std::string_view name;
  Grant grant;
  Target target;
  OperationHandler handler;
};

std::span<const Operation> operation_table();
const Operation* find_operation(std::string_view name);
// Whether `service` names a service of the table: its unlisted operations are refused, not unknown.
bool is_known_service(std::string_view service);

}  // namespace chronavel::shell
