/*
 * Lists every bridge operation the pages may name, with its grant, whether it targets a window,
 * and its handler. CommandHandler asks check_grant, then find_operation, resolves `label` for
 * window-targeted rows, and calls the handler with an OperationCall. Handlers read arguments
 * through Arguments, which keeps the first failure as the rejection sentence, and then call the
 * services in the call. Rows with a null handler are known and may be granted, but they answer
 * "not found". The table is sorted by name at compile time so find_operation can use binary
 * search, and kServices lists the name prefixes that check_grant accepts.
 */
#include "core/operation_table.hpp"

#include "core/app_identity.hpp"
#include "core/desktop_services.hpp"
#include "core/link_rule.hpp"

#include <boost/json/array.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>

namespace chronavel::shell {
namespace json = boost::json;
namespace {

// Reads one argument; `error` names what was wrong for the page's rejection.
class Arguments {
 public:
  // Holds a reference to the call's argument object, so an Arguments must not outlive the call it
  // reads.
  explicit Arguments(const OperationCall& call) : command_(call.name), args_(call.args) {}

  // The view points into the JSON string owned by the arguments; a missing key or another type
  // records the failure.
  std::optional<std::string_view> string(std::string_view key) {
    const json::value* v = args_.if_contains(key);
    if (v != nullptr && v->is_string()) return std::string_view(v->as_string());
    fail(key, "a string");
    return std::nullopt;
  }

  // Accepts int64, uint64 up to the int64 maximum, or a finite double below 1e15 in magnitude,
  // rounded half away from zero: 12.6 gives 13 and -2.5 gives -3.
  std::optional<std::int64_t> integer(std::string_view key) {
    const json::value* v = args_.if_contains(key);
    if (v != nullptr) {
      if (v->is_int64()) return v->as_int64();
      if (v->is_uint64() &&
          v->as_uint64() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return static_cast<std::int64_t>(v->as_uint64());
      }
      // Below 1e15 every whole double is exact, and the rounded value fits in int64.
      if (v->is_double() && std::isfinite(v->as_double()) && std::abs(v->as_double()) < 1e15) {
        return static_cast<std::int64_t>(std::llround(v->as_double()));
      }
    }
    fail(key, "a number");
    return std::nullopt;
  }

  // Only JSON true or false; 0 and 1 are refused.
  std::optional<bool> boolean(std::string_view key) {
    const json::value* v = args_.if_contains(key);
    if (v != nullptr && v->is_bool()) return v->as_bool();
    fail(key, "a boolean");
    return std::nullopt;
  }

  // An array of objects, or nothing when the key is absent or null.
  std::optional<const json::array*> objects(std::string_view key) {
    const json::value* v = args_.if_contains(key);
    // An absent or null key gives an engaged optional holding nullptr, which is different from
    // failure (an empty optional); callers test for both.
    if (v == nullptr || v->is_null()) return static_cast<const json::array*>(nullptr);
    // Every element must be an object; an empty array passes.
    if (v->is_array() &&
        std::ranges::all_of(v->as_array(), [](const json::value& e) { return e.is_object(); })) {
      return &v->as_array();
    }
    fail(key, "an array of objects");
    return std::nullopt;
  }

  void fail(std::string_view key, std::string_view expected) {
    // Only the first failure is kept. Handlers read all their arguments before testing, so the
    // message names the first bad one in reading order.
    if (error_.empty()) {
      error_ = "Invalid arguments for " + std::string(command_) + ": `" + std::string(key) + "` must be " +
               std::string(expected);
    }
  }

  // Any present value, null included, passes; only a missing key fails.
  const json::value* any(std::string_view key) {
    const json::value* v = args_.if_contains(key);
    if (v == nullptr) fail(key, "a value");
    return v;
  }

  // Meaningful only after a read has failed; otherwise the message is empty.
  Outcome error() const { return Outcome::error(error_); }

 private:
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

// No monitor becomes JSON null; otherwise the object nests the position, size and work area in
// physical pixels.
json::value monitor_json(const std::optional<MonitorInfo>& m) {
  if (!m) return nullptr;
  return json::object{
      {"name", m->name},
      {"position", point_json(m->position)},
      {"size", size_json(m->size)},
      {"scaleFactor", m->scale_factor},
      {"workArea", {{"position", point_json(m->work_position)}, {"size", size_json(m->work_size)}}}};
}

Outcome text(std::string_view value) {
  return Outcome::value(json::string(value));
}

// --- stores: every operation but load and get_store names a handle ------------------------------

template <Outcome (StoreService::*Op)(std::string_view, std::int64_t)>
Outcome on_store(OperationCall& c) {
  // Passes the calling window's label and the integer handle to the store method chosen by the
  // template.
  Arguments a(c);
  auto rid = a.integer("rid");
  if (!rid) return a.error();
  return (c.services.stores.*Op)(c.caller, *rid);
}

template <Outcome (StoreService::*Op)(std::string_view, std::int64_t, std::string_view)>
Outcome on_store_key(OperationCall& c) {
  Arguments a(c);
  // Both reads run before the test, so a call missing both names `rid` in its error.
  auto rid = a.integer("rid");
  auto key = a.string("key");
  if (!rid || !key) return a.error();
  return (c.services.stores.*Op)(c.caller, *rid, *key);
}

template <Outcome (StoreService::*Op)(std::string_view, std::string_view)>
Outcome on_store_name(OperationCall& c) {
  Arguments a(c);
  auto path = a.string("path");
  if (!path) return a.error();
  return (c.services.stores.*Op)(c.caller, *path);
}

Outcome store_set(OperationCall& c) {
  Arguments a(c);
  auto rid = a.integer("rid");
  auto key = a.string("key");
  // `value` may be any JSON, null included; only its absence is refused.
  const json::value* value = a.any("value");
  if (!rid || !key || value == nullptr) return a.error();
  return c.services.stores.set(c.caller, *rid, *key, *value);
}

// --- windows ------------------------------------------------------------------------------------

template <void (WindowHost::*Change)(std::string_view)>
Outcome on_window_change(OperationCall& c) {
  (c.services.windows.*Change)(c.label);
  // The handler reads nothing itself; c.label has already been resolved and checked by
  // CommandHandler for rows with target W.
  return Outcome::value();
}

template <WindowFlag Flag>
Outcome on_window_flag(OperationCall& c) {
  // Answers the flag as a JSON boolean.
  return Outcome::value(c.services.windows.flag(c.label, Flag));
}

Outcome window_set_position(OperationCall& c) {
  Arguments a(c);
  auto x = a.integer("x");
  auto y = a.integer("y");
  if (!x || !y) return a.error();
  c.services.windows.set_position(c.label, static_cast<int>(*x), static_cast<int>(*y));
  return Outcome::value();
}

Outcome window_set_size(OperationCall& c) {
  Arguments a(c);
  auto width = a.integer("width");
  auto height = a.integer("height");
  if (!width || !height) return a.error();
  // Each side must lie between 1 and 100000 inclusive, so 0×600 is refused before the window host
  // is called.
  if (*width < 1 || *height < 1 || *width > 100000 || *height > 100000) {
    return Outcome::error("Invalid arguments for window.set_size: the size must be positive");
  }
  c.services.windows.set_size(c.label, static_cast<int>(*width), static_cast<int>(*height));
  return Outcome::value();
}

Outcome window_monitor_from_point(OperationCall& c) {
  Arguments a(c);
  auto x = a.integer("x");
  auto y = a.integer("y");
  if (!x || !y) return a.error();
  // The answer is null when no monitor contains the point.
  return Outcome::value(
      monitor_json(c.services.windows.monitor_from_point(static_cast<int>(*x), static_cast<int>(*y))));
}

// --- events, hot keys, opener ---------------------------------------------------------------------

const json::value& payload_of(const OperationCall& c) {
  // A missing payload is sent as JSON null; the static lets the returned reference stay valid.
  static const json::value kNull;
  const json::value* payload = c.args.if_contains("payload");
  return payload != nullptr ? *payload : kNull;
}

Outcome event_emit(OperationCall& c) {
  Arguments a(c);
  auto event = a.string("event");
  if (!event) return a.error();
  // The number of listeners reached is dropped; the page receives null.
  c.services.events.emit(*event, payload_of(c));
  return Outcome::value();
}

Outcome event_emit_to(OperationCall& c) {
  Arguments a(c);
  auto target = a.string("target");
  auto event = a.string("event");
  if (!target || !event) return a.error();
  c.services.events.emit_to(*target, *event, payload_of(c));
  return Outcome::value();
}

Outcome event_listen(OperationCall& c) {
  Arguments a(c);
  auto event = a.string("event");
  if (!event) return a.error();
  // The page receives the listener id that later event messages carry for it, registered under the
  // calling window.
  return Outcome::value(c.services.events.listen(c.caller, *event));
}

Outcome event_unlisten(OperationCall& c) {
  Arguments a(c);
  auto id = a.integer("id");
  if (!id) return a.error();
  // Scoped to the caller, so EventHub ignores ids that belong to other windows.
  c.services.events.unlisten(c.caller, *id);
  return Outcome::value();
}

// Answer says whether Op already returns an Outcome or a plain value that needs wrapping.
template <typename Answer, Answer (*Op)(HotkeyRegistry&, std::string_view caller, std::string_view shortcut)>
Outcome on_shortcut(OperationCall& c) {
  Arguments a(c);
  auto shortcut = a.string("shortcut");
  if (!shortcut) return a.error();
  if constexpr (std::is_same_v<Answer, Outcome>) {
    return Op(c.services.hotkeys, c.caller, *shortcut);
  } else {
    return Outcome::value(Op(c.services.hotkeys, c.caller, *shortcut));
  }
}

Outcome shortcut_register(HotkeyRegistry& r, std::string_view caller, std::string_view shortcut) {
  return r.register_shortcut(caller, shortcut);
}
Outcome shortcut_unregister(HotkeyRegistry& r, std::string_view caller, std::string_view shortcut) {
  return r.unregister_shortcut(caller, shortcut);
}
// The caller is ignored, so this reports a grab held by either window.
bool shortcut_is_registered(HotkeyRegistry& r, std::string_view, std::string_view shortcut) {
  return r.is_registered(shortcut);
}

Outcome opener_open_url(OperationCall& c) {
  Arguments a(c);
  auto url = a.string("url");
  if (!url) return a.error();
  if (!is_external_scheme(*url)) return Outcome::error("Not allowed to open " + std::string(*url));
  if (auto error = c.services.opener.open_url(*url)) return Outcome::error(*error);
  return Outcome::value();
}

Outcome opener_reveal_item_in_dir(OperationCall& c) {
  Arguments a(c);
  auto path = a.string("path");
  if (!path) return a.error();
  // The opener's error sentence becomes the page's rejection.
  if (auto error = c.services.opener.reveal_item_in_dir(*path)) return Outcome::error(*error);
  return Outcome::value();
}

// --- the desktop: notifications, away, autostart, tray timer ----------------------------------------

constexpr std::size_t kMaxNotificationText = 1000;
// Checked after all arguments are read, together with the text lengths below.
constexpr std::size_t kMaxActions = 4;

// Used only after the arguments have been checked, so malformed arguments still report their own
// error on a desktop without integration.
Outcome without_desktop(const OperationCall& c) {
  return Outcome::error(std::string(c.name) + " is not available on this desktop");
}

std::optional<std::string_view> string_field(const json::object& o, std::string_view key) {
  const json::value* v = o.if_contains(key);
  if (v != nullptr && v->is_string()) return std::string_view(v->as_string());
  return std::nullopt;
}

Outcome notification_show(OperationCall& c) {
  Arguments a(c);
  auto tag = a.string("tag");
  auto title = a.string("title");
  auto body = a.string("body");
  auto listed = a.objects("actions");
  if (!tag || !title || !body || !listed) return a.error();
  std::vector<NotificationAction> actions;
  if (*listed != nullptr) {
    for (const auto& entry : **listed) {
      auto id = string_field(entry.as_object(), "id");
      auto label = string_field(entry.as_object(), "label");
      // The id must be non-empty; an empty label is accepted.
      if (!id || !label || id->empty()) {
        a.fail("actions", "objects with a non-empty `id` and a `label`");
        return a.error();
      }
      actions.push_back({std::string(*id), std::string(*label)});
    }
  }
  // Lengths are std::string sizes, which count bytes of the UTF-8 text; an empty tag is refused,
  // while an empty title or body is allowed.
  if (tag->empty() || title->size() > kMaxNotificationText || body->size() > kMaxNotificationText ||
      actions.size() > kMaxActions) {
    return Outcome::error("Invalid arguments for notification.show: a tag, at most " +
                          std::to_string(kMaxNotificationText) + " characters of text and at most " +
                          std::to_string(kMaxActions) + " actions");
  }
  if (c.services.desktop == nullptr) return without_desktop(c);
  if (auto error = c.services.desktop->notify(*tag, *title, *body, actions)) return Outcome::error(*error);
  return Outcome::value();
}

Outcome notification_close(OperationCall& c) {
  Arguments a(c);
  auto tag = a.string("tag");
  if (!tag) return a.error();
  if (c.services.desktop == nullptr) return without_desktop(c);
  c.services.desktop->close_notification(*tag);
  return Outcome::value();
}

// 86400 seconds, one day.
constexpr std::int64_t kMaxAwaySeconds = 24 * 60 * 60;

Outcome idle_watch(OperationCall& c) {
  Arguments a(c);
  auto seconds = a.integer("seconds");
  if (!seconds) return a.error();
  // 0 is allowed and stops watching.
  if (*seconds < 0 || *seconds > kMaxAwaySeconds) {
    return Outcome::error("Invalid arguments for idle.watch: `seconds` must be 0 to " +
                          std::to_string(kMaxAwaySeconds));
  }
  if (c.services.desktop == nullptr) return without_desktop(c);
  c.services.desktop->watch_away(static_cast<int>(*seconds));
  return Outcome::value();
}

Outcome autostart_set(OperationCall& c) {
  Arguments a(c);
  auto enabled = a.boolean("enabled");
  if (!enabled) return a.error();
  if (c.services.desktop == nullptr) return without_desktop(c);
  if (auto error = c.services.desktop->set_starts_at_login(*enabled)) return Outcome::error(*error);
  return Outcome::value();
}

Outcome tray_set_timer(OperationCall& c) {
  Arguments a(c);
  auto recent = a.objects("recent");
  // Read raw, since `running` may be absent, null or an object.
  const json::value* running = c.args.if_contains("running");
  if (!recent) return a.error();
  TrayTimerState timer;
  if (running != nullptr && !running->is_null()) {
    const json::value* start = running->is_object() ? running->as_object().if_contains("startMs") : nullptr;
    auto description =
        running->is_object() ? string_field(running->as_object(), "description") : std::nullopt;
    // startMs must be some JSON number and description a string; anything else fails with the same
    // message.
    if (start == nullptr || !start->is_number() || !description) {
      a.fail("running", "null or an object with `description` and `startMs`");
      return a.error();
    }
    // Every numeric form becomes a double before the range test.
    double ms = start->is_double()  ? start->as_double()
                : start->is_int64() ? static_cast<double>(start->as_int64())
                                    : static_cast<double>(start->as_uint64());
    // A non-finite value or one beyond 1e15 ms is refused; otherwise it is rounded to whole
    // milliseconds.
    if (!std::isfinite(ms) || std::abs(ms) > 1e15) {
      a.fail("running", "null or an object with `description` and `startMs`");
      return a.error();
    }
    timer.running =
        TrayTimerState::Running{std::string(*description), static_cast<std::int64_t>(std::llround(ms))};
  }
  if (*recent != nullptr) {
    for (const auto& entry : **recent) {
      auto id = string_field(entry.as_object(), "id");
      auto description = string_field(entry.as_object(), "description");
      if (!id || !description) {
        a.fail("recent", "objects with `id` and `description`");
        return a.error();
      }
      // Entries beyond kMaxRecent are still checked for shape, but only the first kMaxRecent are
      // kept.
      if (timer.recent.size() < kMaxRecent)
        timer.recent.push_back({std::string(*id), std::string(*description)});
    }
  }
  // Checked last, so malformed arguments are reported even when no desktop integration is present.
  if (c.services.desktop == nullptr) return without_desktop(c);
  c.services.desktop->set_tray_timer(std::move(timer));
  return Outcome::value();
}

Outcome on_path(OperationCall& c) {
  // Passes the part after the first dot, "join" for "path.join", along with the arguments and the
  // directories service.
  return path_operation(c.name.substr(c.name.find('.') + 1), c.args, c.services.directories);
}

// Short aliases that keep each table row on one line.
constexpr Grant G = Grant::kGranted;
constexpr Grant R = Grant::kRefused;
constexpr Target N = Target::kNone;
constexpr Target W = Target::kWindow;

// Sorted by name at compile time, for binary search.
constexpr auto sorted(auto table) {
  // std::ranges::sort is constexpr, so the array is ordered during compilation; find_operation's
  // lower_bound depends on this order.
  std::ranges::sort(table, {}, &Operation::name);
  return table;
}

// Each row holds the name, the grant, the target and the handler. Rows marked R are refused by
// check_grant before their handler is looked up; rows with target W have `label` resolved and
// checked for existence by CommandHandler.
constexpr auto kTable = sorted(std::to_array<Operation>({
    {"app.name", G, N, [](OperationCall&) { return text(kAppIdentity.product_name); }},
    {"app.version", G, N, [](OperationCall&) { return text(kAppIdentity.version); }},
    {"app.identifier", G, N, [](OperationCall&) { return text(kAppIdentity.identifier); }},
    {"app.host_version", G, N, [](OperationCall& c) { return text(c.services.host_version); }},
    {"app.bundle_type", G, N, nullptr},
    {"app.listen", G, N, nullptr},
    {"app.unlisten", G, N, nullptr},
    {"app.exit", R, N, nullptr},

    {"autostart.is_enabled", G, N,
     [](OperationCall& c) {
       // Without desktop integration the answer is the standard "not available" error.
       if (c.services.desktop == nullptr) return without_desktop(c);
       return Outcome::value(c.services.desktop->starts_at_login());
     }},
    {"autostart.set", G, N, &autostart_set},

    {"event.emit", G, N, &event_emit},
    {"event.emit_to", G, N, &event_emit_to},
    {"event.listen", G, N, &event_listen},
    {"event.unlisten", G, N, &event_unlisten},

    {"global_shortcut.register", G, N, &on_shortcut<Outcome, &shortcut_register>},
    {"global_shortcut.unregister", G, N, &on_shortcut<Outcome, &shortcut_unregister>},
    {"global_shortcut.unregister_all", G, N,
     [](OperationCall& c) {
       // Releases only the calling window's grabs.
       c.services.hotkeys.unregister_window(c.caller);
       return Outcome::value();
     }},
    {"global_shortcut.is_registered", G, N, &on_shortcut<bool, &shortcut_is_registered>},

    {"idle.watch", G, N, &idle_watch},

    {"menu.new", G, N, nullptr},
    {"menu.new_item", G, N, nullptr},
    {"menu.default", G, N, nullptr},
    {"menu.get", G, N, nullptr},
    {"menu.append", G, N, nullptr},
    {"menu.prepend", G, N, nullptr},
    {"menu.insert", G, N, nullptr},
    {"menu.remove", G, N, nullptr},
    {"menu.remove_at", G, N, nullptr},
    {"menu.items", G, N, nullptr},
    {"menu.text", G, N, nullptr},
    {"menu.is_enabled", G, N, nullptr},
    {"menu.is_checked", G, N, nullptr},
    {"menu.set_text", G, N, nullptr},
    {"menu.set_enabled", G, N, nullptr},
    {"menu.set_checked", G, N, nullptr},
    {"menu.set_icon", G, N, nullptr},
    {"menu.set_accelerator", G, N, nullptr},
    {"menu.popup", G, N, nullptr},
    {"menu.set_as_app_menu", G, N, nullptr},
    {"menu.set_as_window_menu", G, N, nullptr},
    {"menu.set_as_windows_menu_for_nsapp", G, N, nullptr},
    {"menu.set_as_help_menu_for_nsapp", G, N, nullptr},

    {"notification.show", G, N, &notification_show},
    {"notification.close", G, N, &notification_close},

    {"opener.open_url", G, N, &opener_open_url},
    {"opener.reveal_item_in_dir", G, N, &opener_reveal_item_in_dir},

    {"os.platform", G, N, [](OperationCall& c) { return text(c.services.os.platform); }},
    {"os.family", G, N, [](OperationCall& c) { return text(c.services.os.family); }},
    {"os.version", G, N, [](OperationCall& c) { return text(c.services.os.version); }},
    {"os.arch", G, N, [](OperationCall& c) { return text(c.services.os.arch); }},
    {"os.locale", G, N, [](OperationCall& c) { return text(c.services.os.locale); }},

    {"path.basename", G, N, &on_path},
    {"path.dirname", G, N, &on_path},
    {"path.extname", G, N, &on_path},
    {"path.is_absolute", G, N, &on_path},
    {"path.join", G, N, &on_path},
    {"path.normalize", G, N, &on_path},
    {"path.resolve", G, N, &on_path},
    {"path.resolve_directory", G, N, &on_path},

    {"resources.close", G, N, &on_store<&StoreService::close>},

    {"store.load", G, N, &on_store_name<&StoreService::load>},
    {"store.get_store", G, N, &on_store_name<&StoreService::get_store>},
    {"store.get", G, N, &on_store_key<&StoreService::get>},
    {"store.set", G, N, &store_set},
    {"store.has", G, N, &on_store_key<&StoreService::has>},
    {"store.delete", G, N, &on_store_key<&StoreService::remove>},
    {"store.clear", G, N, &on_store<&StoreService::clear>},
    // Stores have no defaults, so a reset empties them like clear.
    {"store.reset", G, N, &on_store<&StoreService::clear>},
    {"store.keys", G, N, &on_store<&StoreService::keys>},
    {"store.values", G, N, &on_store<&StoreService::values>},
    {"store.entries", G, N, &on_store<&StoreService::entries>},
    {"store.length", G, N, &on_store<&StoreService::length>},
    {"store.reload", G, N, &on_store<&StoreService::reload>},
    {"store.save", G, N, &on_store<&StoreService::save>},

    {"tray.new", G, N, nullptr},
    {"tray.get_by_id", G, N, nullptr},
    {"tray.remove_by_id", G, N, nullptr},
    {"tray.set_icon", G, N, nullptr},
    {"tray.set_menu", G, N, nullptr},
    {"tray.set_title", G, N, nullptr},
    {"tray.set_tooltip", G, N, nullptr},
    {"tray.set_visible", G, N, nullptr},
    {"tray.set_icon_as_template", G, N, nullptr},
    {"tray.set_show_menu_on_left_click", G, N, nullptr},
    {"tray.set_temp_dir_path", G, N, nullptr},
    {"tray.set_timer", G, N, &tray_set_timer},

    {"window.list", G, N,
     [](OperationCall& c) {
       json::array labels;
       for (const auto& label : c.services.windows.labels()) labels.emplace_back(label);
       return Outcome::value(std::move(labels));
     }},
    {"window.available_monitors", G, N,
     [](OperationCall& c) {
       json::array out;
       // Each entry is a monitor_json object.
       for (const auto& m : c.services.windows.monitors()) out.push_back(monitor_json(m));
       return Outcome::value(std::move(out));
     }},
    {"window.primary_monitor", G, N,
     [](OperationCall& c) { return Outcome::value(monitor_json(c.services.windows.primary_monitor())); }},
    {"window.monitor_from_point", G, N, &window_monitor_from_point},
    {"window.cursor_position", G, N,
     [](OperationCall& c) { return Outcome::value(point_json(c.services.windows.cursor_position())); }},
    {"window.current_monitor", G, W,
     [](OperationCall& c) { return Outcome::value(monitor_json(c.services.windows.current_monitor(c.label))); }},
    {"window.inner_position", G, W,
     [](OperationCall& c) { return Outcome::value(point_json(c.services.windows.inner_position(c.label))); }},
    {"window.outer_position", G, W,
     [](OperationCall& c) { return Outcome::value(point_json(c.services.windows.outer_position(c.label))); }},
    {"window.inner_size", G, W,
     [](OperationCall& c) { return Outcome::value(size_json(c.services.windows.inner_size(c.label))); }},
    {"window.outer_size", G, W,
     [](OperationCall& c) { return Outcome::value(size_json(c.services.windows.outer_size(c.label))); }},
    {"window.scale_factor", G, W,
     [](OperationCall& c) { return Outcome::value(c.services.windows.scale_factor(c.label)); }},
    {"window.theme", G, W, [](OperationCall& c) { return text(c.services.windows.theme(c.label)); }},
    {"window.title", G, W, [](OperationCall& c) { return text(c.services.windows.title(c.label)); }},
    {"window.is_always_on_top", G, W, &on_window_flag<WindowFlag::kAlwaysOnTop>},
    {"window.is_closable", G, W, &on_window_flag<WindowFlag::kClosable>},
    {"window.is_decorated", G, W, &on_window_flag<WindowFlag::kDecorated>},
    {"window.is_enabled", G, W, &on_window_flag<WindowFlag::kEnabled>},
    {"window.is_focused", G, W, &on_window_flag<WindowFlag::kFocused>},
    {"window.is_fullscreen", G, W, &on_window_flag<WindowFlag::kFullscreen>},
    {"window.is_maximizable", G, W, &on_window_flag<WindowFlag::kMaximizable>},
    {"window.is_maximized", G, W, &on_window_flag<WindowFlag::kMaximized>},
    {"window.is_minimizable", G, W, &on_window_flag<WindowFlag::kMinimizable>},
    {"window.is_minimized", G, W, &on_window_flag<WindowFlag::kMinimized>},
    {"window.is_resizable", G, W, &on_window_flag<WindowFlag::kResizable>},
    {"window.is_visible", G, W, &on_window_flag<WindowFlag::kVisible>},
    {"window.show", G, W, &on_window_change<&WindowHost::show>},
    {"window.hide", G, W, &on_window_change<&WindowHost::hide>},
    {"window.set_focus", G, W, &on_window_change<&WindowHost::set_focus>},
    {"window.start_dragging", G, W, &on_window_change<&WindowHost::start_dragging>},
    {"window.toggle_maximize", G, W, &on_window_change<&WindowHost::toggle_maximize>},
    {"window.set_position", G, W, &window_set_position},
    {"window.set_size", G, W, &window_set_size},
    // Pages may not make a window ignore the mouse, change its frame or layer, or close and
    // create windows.
    {"window.set_ignore_cursor_events", R, W, nullptr},
    {"window.set_decorations", R, W, nullptr},
    {"window.set_always_on_top", R, W, nullptr},
    {"window.set_skip_taskbar", R, W, nullptr},
    {"window.close", R, W, nullptr},
    {"window.create", R, N, nullptr},
    {"window.destroy", R, W, nullptr},
}));

// Must hold every name prefix used in the table; for a prefix missing here, check_grant answers
// unknown for all its operations.
constexpr std::array<std::string_view, 14> kServices{
    "app",    "autostart", "event", "global_shortcut", "idle",  "menu", "notification",
    "opener", "os",        "path",  "resources",       "store", "tray", "window",
};

}  // namespace

std::span<const Operation> operation_table() {
  return kTable;
}

const Operation* find_operation(std::string_view name) {
  // Binary search on the sorted names; only an exact name match is returned.
  auto it = std::ranges::lower_bound(kTable, name, {}, &Operation::name);
  return it != kTable.end() && it->name == name ? &*it : nullptr;
}

bool is_known_service(std::string_view service) {
  // A linear search over 14 names.
  return std::ranges::find(kServices, service) != kServices.end();
}

}  // namespace chronavel::shell
