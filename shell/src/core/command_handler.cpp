#include "core/command_handler.hpp"

#include "core/app_identity.hpp"
#include "core/grant_set.hpp"
#include "core/link_rule.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace chronavel::shell {
namespace json = boost::json;
namespace {

// Reads one argument; `error` names what was wrong for the page's rejection.
class Arguments {
 public:
  Arguments(std::string_view command, const json::object& args) : command_(command), args_(args) {}

  std::optional<std::string_view> string(std::string_view key) {
    const json::value* v = args_.if_contains(key);
    if (v != nullptr && v->is_string()) return std::string_view(v->as_string());
    fail(key, "a string");
    return std::nullopt;
  }

  std::optional<std::int64_t> integer(std::string_view key) {
    const json::value* v = args_.if_contains(key);
    if (v != nullptr) {
      if (v->is_int64()) return v->as_int64();
      if (v->is_uint64() &&
          v->as_uint64() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return static_cast<std::int64_t>(v->as_uint64());
      }
      if (v->is_double() && std::isfinite(v->as_double()) && std::abs(v->as_double()) < 1e15) {
        return static_cast<std::int64_t>(std::llround(v->as_double()));
      }
    }
    fail(key, "a number");
    return std::nullopt;
  }

  const json::value* any(std::string_view key) {
    const json::value* v = args_.if_contains(key);
    if (v == nullptr) fail(key, "a value");
    return v;
  }

  // The target window: `label` when given, else the caller's own.
  std::optional<std::string_view> label_or(std::string_view caller) {
    if (!args_.contains("label") || args_.at("label").is_null()) return caller;
    return string("label");
  }

  Outcome error() const { return Outcome::error(error_); }

 private:
  void fail(std::string_view key, std::string_view expected) {
    if (error_.empty()) {
      error_ = "Invalid arguments for " + std::string(command_) + ": `" + std::string(key) + "` must be " +
               std::string(expected);
    }
  }

  std::string_view command_;
  const json::object& args_;
  std::string error_;
};

json::value point_json(PhysicalPoint p) {
  return json::object{{"x", p.x}, {"y", p.y}};
}
json::value size_json(PhysicalSize s) {
  return json::object{{"width", s.width}, {"height", s.height}};
}

json::value monitor_json(const std::optional<MonitorInfo>& m) {
  if (!m) return nullptr;
  return json::object{{"name", m->name},
                      {"position", point_json(m->position)},
                      {"size", size_json(m->size)},
                      {"scaleFactor", m->scale_factor}};
}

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
  return operation(window_label, command, args.is_object() ? args.as_object() : empty_object());
}

Outcome CommandHandler::operation(std::string_view caller, std::string_view name, const json::object& args) {
  auto dot = name.find('.');
  std::string_view service = name.substr(0, dot);
  std::string_view op = name.substr(dot + 1);
  Arguments a(name, args);

  if (service == "app") {
    if (op == "name") return Outcome::value(json::string(kAppIdentity.product_name));
    if (op == "version") return Outcome::value(json::string(kAppIdentity.version));
    if (op == "identifier") return Outcome::value(json::string(kAppIdentity.identifier));
    if (op == "host_version") return Outcome::value(json::string(s_.host_version));
  } else if (service == "os") {
    if (op == "platform") return Outcome::value(json::string(s_.os.platform));
    if (op == "family") return Outcome::value(json::string(s_.os.family));
    if (op == "version") return Outcome::value(json::string(s_.os.version));
    if (op == "arch") return Outcome::value(json::string(s_.os.arch));
    if (op == "locale") return Outcome::value(json::string(s_.os.locale));
  } else if (service == "event") {
    if (op == "emit") {
      auto event = a.string("event");
      if (!event) return a.error();
      const json::value* payload = args.if_contains("payload");
      s_.events.emit(*event, payload != nullptr ? *payload : json::value());
      return Outcome::value();
    }
    if (op == "emit_to") {
      auto target = a.string("target");
      auto event = a.string("event");
      if (!target || !event) return a.error();
      const json::value* payload = args.if_contains("payload");
      s_.events.emit_to(*target, *event, payload != nullptr ? *payload : json::value());
      return Outcome::value();
    }
    if (op == "listen") {
      auto event = a.string("event");
      if (!event) return a.error();
      return Outcome::value(s_.events.listen(caller, *event));
    }
    if (op == "unlisten") {
      auto id = a.integer("id");
      if (!id) return a.error();
      s_.events.unlisten(caller, *id);
      return Outcome::value();
    }
  } else if (service == "global_shortcut") {
    if (op == "unregister_all") {
      s_.hotkeys.unregister_window(caller);
      return Outcome::value();
    }
    auto shortcut = a.string("shortcut");
    if (!shortcut) return a.error();
    if (op == "register") return s_.hotkeys.register_shortcut(caller, *shortcut);
    if (op == "unregister") return s_.hotkeys.unregister_shortcut(caller, *shortcut);
    if (op == "is_registered") return Outcome::value(s_.hotkeys.is_registered(*shortcut));
  } else if (service == "opener") {
    if (op == "open_url") {
      auto url = a.string("url");
      if (!url) return a.error();
      if (!is_external_scheme(*url)) return Outcome::error("Not allowed to open " + std::string(*url));
      if (auto error = s_.opener.open_url(*url)) return Outcome::error(*error);
      return Outcome::value();
    }
    if (op == "reveal_item_in_dir") {
      auto path = a.string("path");
      if (!path) return a.error();
      if (auto error = s_.opener.reveal_item_in_dir(*path)) return Outcome::error(*error);
      return Outcome::value();
    }
  } else if (service == "store") {
    return store_operation(caller, op, args);
  } else if (service == "resources") {
    if (op == "close") {
      auto rid = a.integer("rid");
      if (!rid) return a.error();
      return s_.stores.close(caller, *rid);
    }
  } else if (service == "window") {
    return window_operation(caller, op, args);
  } else if (service == "path") {
    return path_operation(op, args, s_.directories);
  }
  // Granted, but this shell does not provide it (menus, trays and paths of the pages' own).
  return Outcome::error("Command " + std::string(name) + " not found");
}

Outcome CommandHandler::store_operation(std::string_view caller, std::string_view op,
                                        const json::object& args) {
  std::string name = "store." + std::string(op);
  Arguments a(name, args);
  if (op == "load") {
    auto path = a.string("path");
    if (!path) return a.error();
    return s_.stores.load(caller, *path);
  }
  if (op == "get_store") {
    auto path = a.string("path");
    if (!path) return a.error();
    return s_.stores.get_store(caller, *path);
  }
  auto rid = a.integer("rid");
  if (!rid) return a.error();
  if (op == "get" || op == "has" || op == "delete" || op == "set") {
    auto key = a.string("key");
    if (!key) return a.error();
    if (op == "get") return s_.stores.get(caller, *rid, *key);
    if (op == "has") return s_.stores.has(caller, *rid, *key);
    if (op == "delete") return s_.stores.remove(caller, *rid, *key);
    const json::value* value = a.any("value");
    if (value == nullptr) return a.error();
    return s_.stores.set(caller, *rid, *key, *value);
  }
  // Stores have no defaults, so a reset empties them like clear.
  if (op == "clear" || op == "reset") return s_.stores.clear(caller, *rid);
  if (op == "keys") return s_.stores.keys(caller, *rid);
  if (op == "values") return s_.stores.values(caller, *rid);
  if (op == "entries") return s_.stores.entries(caller, *rid);
  if (op == "length") return s_.stores.length(caller, *rid);
  if (op == "reload") return s_.stores.reload(caller, *rid);
  if (op == "save") return s_.stores.save(caller, *rid);
  return Outcome::error("Command " + name + " not found");
}

Outcome CommandHandler::window_operation(std::string_view caller, std::string_view op,
                                         const json::object& args) {
  std::string name = "window." + std::string(op);
  Arguments a(name, args);
  WindowHost& w = s_.windows;

  if (op == "list") {
    json::array labels;
    for (const auto& label : w.labels()) labels.emplace_back(label);
    return Outcome::value(std::move(labels));
  }
  if (op == "cursor_position") return Outcome::value(point_json(w.cursor_position()));
  if (op == "primary_monitor") return Outcome::value(monitor_json(w.primary_monitor()));
  if (op == "monitor_from_point") {
    auto x = a.integer("x");
    auto y = a.integer("y");
    if (!x || !y) return a.error();
    return Outcome::value(monitor_json(w.monitor_from_point(static_cast<int>(*x), static_cast<int>(*y))));
  }
  if (op == "available_monitors") {
    json::array out;
    for (const auto& m : w.monitors()) out.push_back(monitor_json(m));
    return Outcome::value(std::move(out));
  }

  auto label = a.label_or(caller);
  if (!label) return a.error();
  if (!w.exists(*label)) return Outcome::error("Window " + std::string(*label) + " not found");

  if (op == "current_monitor") return Outcome::value(monitor_json(w.current_monitor(*label)));
  using Change = void (WindowHost::*)(std::string_view);
  static constexpr std::pair<std::string_view, Change> kChanges[] = {
      {"show", &WindowHost::show},
      {"hide", &WindowHost::hide},
      {"set_focus", &WindowHost::set_focus},
      {"start_dragging", &WindowHost::start_dragging},
      {"toggle_maximize", &WindowHost::toggle_maximize},
  };
  for (auto [change_name, change] : kChanges) {
    if (op == change_name) {
      (w.*change)(*label);
      return Outcome::value();
    }
  }
  if (op == "set_position") {
    auto x = a.integer("x");
    auto y = a.integer("y");
    if (!x || !y) return a.error();
    w.set_position(*label, static_cast<int>(*x), static_cast<int>(*y));
    return Outcome::value();
  }
  if (op == "set_size") {
    auto width = a.integer("width");
    auto height = a.integer("height");
    if (!width || !height) return a.error();
    if (*width < 1 || *height < 1 || *width > 100000 || *height > 100000) {
      return Outcome::error("Invalid arguments for window.set_size: the size must be positive");
    }
    w.set_size(*label, static_cast<int>(*width), static_cast<int>(*height));
    return Outcome::value();
  }
  if (op == "inner_position") return Outcome::value(point_json(w.inner_position(*label)));
  if (op == "outer_position") return Outcome::value(point_json(w.outer_position(*label)));
  if (op == "inner_size") return Outcome::value(size_json(w.inner_size(*label)));
  if (op == "outer_size") return Outcome::value(size_json(w.outer_size(*label)));
  if (op == "scale_factor") return Outcome::value(w.scale_factor(*label));
  if (op == "title") return Outcome::value(json::string(w.title(*label)));
  if (op == "theme") return Outcome::value(json::string(w.theme(*label)));

  static constexpr std::pair<std::string_view, WindowFlag> kFlags[] = {
      {"is_visible", WindowFlag::kVisible},           {"is_focused", WindowFlag::kFocused},
      {"is_minimized", WindowFlag::kMinimized},       {"is_maximized", WindowFlag::kMaximized},
      {"is_decorated", WindowFlag::kDecorated},       {"is_resizable", WindowFlag::kResizable},
      {"is_always_on_top", WindowFlag::kAlwaysOnTop}, {"is_fullscreen", WindowFlag::kFullscreen},
      {"is_closable", WindowFlag::kClosable},         {"is_maximizable", WindowFlag::kMaximizable},
      {"is_minimizable", WindowFlag::kMinimizable},   {"is_enabled", WindowFlag::kEnabled},
  };
  for (auto [flag_name, flag] : kFlags) {
    if (op == flag_name) return Outcome::value(w.flag(*label, flag));
  }
  return Outcome::error("Command " + name + " not found");
}

}  // namespace chronavel::shell
