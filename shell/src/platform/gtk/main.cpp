// Start-up of the desktop shell on Linux: GTK 3 and WebKitGTK.

#include "core/app_context.hpp"
#include "core/app_identity.hpp"
#include "core/command_handler.hpp"
#include "core/embedded_pages.hpp"
#include "core/event_hub.hpp"
#include "core/hotkey_registry.hpp"
#include "core/runtime_config.hpp"
#include "core/store_service.hpp"
#include "core/tray_menu.hpp"
#include "platform/gtk/bridge_script.hpp"
#include "platform/gtk/desktop_integration.hpp"
#include "platform/gtk/desktop_opener.hpp"
#include "platform/gtk/download_dialog.hpp"
#include "platform/gtk/glib_scheduler.hpp"
#include "platform/gtk/gtk_windows.hpp"
#include "platform/gtk/keybinder_hotkeys.hpp"
#include "platform/gtk/large_stack_thread.hpp"
#include "platform/gtk/linux_tray.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <sodium.h>
#include <webkit2/webkit2.h>

#include <boost/json/serialize.hpp>
#include <csignal>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace shell = chronavel::shell;
namespace gtk = chronavel::shell::gtk;

namespace {

constexpr int kFatalStatus = 101;

// Prints the message and ends the process with status 101 through std::exit, so objects local to
// main are not destroyed and pending store changes are not written.
[[noreturn]] void fatal(const std::string& text) {
  std::cerr << text << std::endl;
  std::exit(kFatalStatus);
}

// Builds the JSON text handed to every window at start: the runtime config, the app identity and
// the OS details, serialized into one string.
std::string initial_state(const shell::RuntimeConfig& config, const shell::OsInfo& os) {
  boost::json::object state{
      {"config", {{"apiBase", config.api_base}, {"clarityId", config.clarity_id}}},
      {"app",
       {{"name", shell::kAppIdentity.product_name},
        {"version", shell::kAppIdentity.version},
        {"identifier", shell::kAppIdentity.identifier}}},
      {"os",
       {{"platform", os.platform},
        {"family", os.family},
        {"arch", os.arch},
        {"version", os.version},
        {"locale", os.locale}}},
      {"windowLabel", "__WINDOW_LABEL__"},
  };
  // The result is one compact JSON object; for example, the config part comes out as
  // {"apiBase":…,"clarityId":…} with the values from the config.
  return boost::json::serialize(state);
}

std::string webkit_version() {
  // Joins WebKitGTK's three runtime version parts with dots into "major.minor.micro"; the shell
  // services receive it as host_version.
  return std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) + "." +
         std::to_string(webkit_get_micro_version());
}

// Writes pending store changes; what cannot be written is at least told on standard error.
void flush_stores(shell::StoreService& stores) {
  // flush() returns one message per failure, so an empty result prints nothing.
  for (const auto& failure : stores.flush()) std::cerr << failure << std::endl;
}

// Ends the event loop with status 0; without a running loop, saves and ends at once.
void request_quit(shell::StoreService& stores) {
  // A level above zero means gtk_main is running: quitting lets main return from gtk_main, which
  // then flushes the stores once and returns 0.
  if (gtk_main_level() > 0) {
    gtk_main_quit();
    return;
  }
  std::cerr << "failed to exit" << std::endl;
  flush_stores(stores);
  // _Exit skips destructors and atexit handlers, so the stores are flushed just before it.
  std::_Exit(0);
}

// The shell's own store file: where the windows were left.
constexpr std::string_view kShellStoreOwner = "shell";
constexpr std::string_view kWindowStateFile = "window-state.json";

// Reads an away-time override in whole seconds. For example, "90" gives 90; "90s" stops strtol at
// 's', "0" is below 1 and "100000" is above 86400, so each of these is reported and ignored. Unset
// or empty gives nullopt without a message.
std::optional<int> away_seconds_override() {
  const char* text = g_getenv("CHRONAVEL_IDLE_SECONDS");
  if (text == nullptr || *text == '\0') return std::nullopt;
  char* end = nullptr;
  long seconds = std::strtol(text, &end, 10);
  if (*end != '\0' || seconds < 1 || seconds > 24 * 3600) {
    std::cerr << "CHRONAVEL_IDLE_SECONDS must be 1 to 86400 seconds; ignored" << std::endl;
    return std::nullopt;
  }
  return static_cast<int>(seconds);
}

std::string own_executable(const char* argv0) {
  std::error_code failure;
  // /proc/self/exe names the running binary even when started through a relative path or a link;
  // if it cannot be read, argv[0] is used as given.
  auto path = std::filesystem::read_symlink("/proc/self/exe", failure);
  return failure ? std::string(argv0) : path.string();
}

}  // namespace

int main(int argc, char** argv) {
  // argv[0] is skipped, so the config parser sees only the options.
  std::vector<std::string_view> args(argv + 1, argv + argc);
  // Environment lookups go through g_getenv; a variable that is not set reaches the parser as
  // nullopt, not as an empty string.
  auto parsed = shell::parse_runtime_config(args, [](std::string_view name) -> std::optional<std::string> {
    const char* value = g_getenv(std::string(name).c_str());
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
  });
  // A ConfigExit ends the program before anything else starts: text for status 0 goes to standard
  // output, any other status's text to standard error.
  if (auto* exit = std::get_if<shell::ConfigExit>(&parsed)) {
    (exit->status == 0 ? std::cout : std::cerr) << exit->text;
    return exit->status;
  }
  shell::RuntimeConfig config = std::get<shell::RuntimeConfig>(std::move(parsed));

  // One instance per session: a second start hands over to the first (which comes to the front)
  // and ends. A shell driven by WebDriver stays on its own.
  gtk::GObjectPtr<GApplication> application(
      g_application_new(std::string(shell::kAppIdentity.identifier).c_str(),
                        config.automation ? G_APPLICATION_NON_UNIQUE : G_APPLICATION_DEFAULT_FLAGS));
  {
    GError* raw_error = nullptr;
    // Registration fails, for instance, without a session bus; the error is printed and this
    // process goes on as the only instance.
    if (g_application_register(application.get(), nullptr, &raw_error) == FALSE) {
      gtk::GErrorPtr error(raw_error);
      // Without a session bus there is no one to hand over to: run on our own.
      std::cerr << "running without single-instance check: " << (error ? error->message : "") << std::endl;
    } else if (g_application_get_is_remote(application.get()) != FALSE) {
      // In a second instance, activate is sent over D-Bus to the first, whose "activate" handler
      // below runs show_main.
      g_application_activate(application.get());
      // The request must leave before the process does.
      if (GDBusConnection* bus = g_application_get_dbus_connection(application.get())) {
        g_dbus_connection_flush_sync(bus, nullptr, nullptr);
      }
      std::cout << "Chronavel is already running: brought its window to the front" << std::endl;
      return 0;
    }
  }
  // The page hashes and the bridge's secret use libsodium; its random source must be ready.
  if (sodium_init() < 0) fatal("error while building the application: libsodium cannot start");

  // The context is built on a thread of its own with a large stack, then handed back.
  std::optional<shell::AppContext> context;
  std::string context_failure;
  // The lambda captures by reference: the results come back through context and context_failure,
  // which are read once the call returns. started is false only when the thread could not be made.
  bool started = gtk::run_on_thread_with_stack(gtk::kContextStackSize, [&] {
    // An exception leaving the thread would abort the process; it is a failed build like any other.
    try {
      auto built = shell::build_app_context(config, shell::embedded_pages(), shell::embedded_script_hashes());
      if (auto* failure = std::get_if<std::string>(&built)) {
        context_failure = *failure;
      } else {
        context.emplace(std::get<shell::AppContext>(std::move(built)));
      }
    } catch (const std::exception& error) {
      context_failure = error.what();
    } catch (...) {
      context_failure = "unknown error";
    }
  });
  if (!started) fatal("unable to create thread with 8MiB stack");
  if (!context) {
    std::cerr << "The generated application context failed during creation: " << context_failure << std::endl;
    return kFatalStatus;
  }

  // GTK is started only after the context is built; passing null arguments keeps GTK from reading
  // or removing command-line options.
  if (gtk_init_check(nullptr, nullptr) == FALSE) {
    fatal("error while building the application: cannot open the display");
  }

  gtk::GlibScheduler scheduler;
  shell::StoreService stores(
      std::filesystem::path(g_get_user_data_dir()) / std::string(shell::kAppIdentity.identifier), scheduler);
  gtk::KeybinderHotkeys hotkey_backend;
  gtk::DesktopOpener opener;
  shell::OsInfo os = gtk::read_os_info();

  // The handle of the opened window-state store; it stays 0 when the file cannot be loaded.
  std::int64_t shell_store = 0;
  if (auto loaded = stores.load(kShellStoreOwner, kWindowStateFile); loaded.ok()) {
    shell_store = loaded.json().to_number<std::int64_t>();
  }
  // Reads a window's last place from the shell store. For example,
  // {"value":{"x":10,"y":20,"width":800,"height":600}} gives that geometry. Any key that is
  // missing, not an integer or beyond ±100000 (x of 200000, say) gives no remembered geometry at
  // all.
  auto remembered = [&](std::string_view label) -> std::optional<gtk::WindowGeometry> {
    auto got = stores.get(kShellStoreOwner, shell_store, label);
    if (!got.ok()) return std::nullopt;
    const auto* value = got.json().as_object().if_contains("value");
    const auto* place = value != nullptr && value->is_object() ? &value->as_object() : nullptr;
    if (place == nullptr) return std::nullopt;
    auto number = [&](std::string_view key) -> std::optional<int> {
      const auto* v = place->if_contains(key);
      if (v == nullptr || !v->is_int64() || std::abs(v->as_int64()) > 100000) return std::nullopt;
      return static_cast<int>(v->as_int64());
    };
    auto x = number("x"), y = number("y"), width = number("width"), height = number("height");
    if (!x || !y || !width || !height) return std::nullopt;
    return gtk::WindowGeometry{*x, *y, *width, *height};
  };

  // These are null until their objects exist; the window callbacks are made before them and check
  // for null at every use.
  shell::EventHub* events_ptr = nullptr;
  gtk::LinuxTray* tray_ptr = nullptr;
  shell::HotkeyRegistry* hotkeys_ptr = nullptr;
  bool report_load = g_getenv("CHRONAVEL_REPORT_LOAD") != nullptr;
  gtk::WindowCallbacks callbacks{
      .page_replaced =
          [&](std::string_view label) {
            // A replaced page loses its event listeners, hotkeys and store bindings, so nothing
            // from the old page reaches the new one.
            if (events_ptr != nullptr) events_ptr->forget_window(label);
            if (hotkeys_ptr != nullptr) hotkeys_ptr->unregister_window(label);
            stores.forget_window(label);
          },
      .open_external =
          [&](std::string_view url) {
            if (auto error = opener.open_url(url)) std::cerr << *error << std::endl;
          },
      .window_closed =
          [&](std::string_view label) {
            // Without a tray host nothing could bring the program back or end it: closing the
            // main window ends it.
            if (label == "main" && (tray_ptr == nullptr || !tray_ptr->host_present())) request_quit(stores);
          },
      .last_window_closed = [&] { request_quit(stores); },
      .hide_on_close =
          [&](std::string_view label) {
            // With a tray to come back from, closing the main window only puts it away.
            return label != "main" || (tray_ptr != nullptr && tray_ptr->host_present());
          },
      .remembered_geometry = remembered,
      .geometry_changed =
          [&](std::string_view label, const gtk::WindowGeometry& g) {
            // The widget is remembered where it sits collapsed; its page moves it while expanded.
            auto collapsed = shell::find_window_config("widget")->size;
            // While the widget's size differs from its collapsed size it is expanded, and that
            // place is not saved.
            if (label == "widget" && (g.width != collapsed.width || g.height != collapsed.height)) return;
            boost::json::object place{{"x", g.x}, {"y", g.y}, {"width", g.width}, {"height", g.height}};
            stores.set(kShellStoreOwner, shell_store, label, place);
          },
      .load_finished =
          [&](std::string_view label) {
            // Set CHRONAVEL_REPORT_LOAD to any value to print the main window's load time in
            // milliseconds since the epoch on standard output.
            if (report_load && label == "main") {
              auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::system_clock::now().time_since_epoch());
              std::cout << "load-finished " << now.count() << std::endl;
            }
          },
  };
  std::filesystem::path identifier(std::string(shell::kAppIdentity.identifier));
  // Page data lives under the store directory; WebKit's cache lives under the user cache
  // directory, in a folder named after the identifier.
  gtk::WebDataFolders web_folders{
      .data = (stores.directory() / "webkit").string(),
      .cache = (std::filesystem::path(g_get_user_cache_dir()) / identifier).string(),
  };
  // The windows get the context by reference, so context must outlive them; the callbacks are
  // moved in.
  gtk::GtkWindows windows(*context, web_folders, std::string(gtk::kBridgeScript),
                          initial_state(context->config, os), std::move(callbacks));
  shell::EventHub events(windows);
  shell::HotkeyRegistry hotkeys(hotkey_backend, windows);
  events_ptr = &events;
  hotkeys_ptr = &hotkeys;
  // Hotkey presses reach the registry only from here on; the link is cut again after gtk_main
  // returns.
  hotkey_backend.set_registry(&hotkeys);
  std::string host_version = webkit_version();
  // Does nothing while the main window does not exist; otherwise it shows the window, restoring it
  // if minimized, and asks for the focus.
  auto show_main = [&] {
    if (!windows.exists("main")) return;
    windows.show("main");
    windows.set_focus("main");
  };
  // The autostart entry path is the user config dir, then "autostart", then the identifier plus
  // ".desktop".
  gtk::DesktopIntegration desktop(
      windows.icon(),
      std::filesystem::path(g_get_user_config_dir()) / "autostart" /
          (std::string(shell::kAppIdentity.identifier) + ".desktop"),
      own_executable(argv[0]), away_seconds_override(),
      gtk::DesktopEvents{
          .notification_action =
              [&](std::string_view tag, std::string_view action) {
                // A click on the notification itself: the answer is given in the window.
                if (action == "default") show_main();
                // Every action is forwarded to the main page, including "default", which first
                // brings the window forward.
                events.emit_to("main", "notification:action",
                               boost::json::object{{"tag", tag}, {"action", action}});
              },
          .away =
              [&](const gtk::AwayPeriod& away) {
                events.emit_to(
                    "main", "system:away",
                    boost::json::object{{"from", away.from_ms}, {"to", away.to_ms}, {"reason", away.reason}});
              },
      });
  shell::CommandHandler handler(shell::ShellServices{
      .windows = windows,
      .events = events,
      .hotkeys = hotkeys,
      .stores = stores,
      .opener = opener,
      .os = os,
      .host_version = host_version,
      .directories =
          [&](std::string_view name) { return gtk::well_known_directory(name, stores.directory()); },
      .desktop = &desktop,
  });
  // Page commands reach the handler from here on; it is attached before the windows are created.
  windows.set_command_handler(&handler);
  gtk::ask_where_to_save_downloads(windows.web_context(), [&windows] { return windows.window("main"); });
  windows.create_all();

  // The tray's actions go to the main page or to the same quit path as the window callbacks;
  // std::cout is handed in as the handler's output stream.
  shell::TrayHandler tray_handler(
      shell::TrayActions{
          .emit_to_main = [&](std::string_view event,
                              const boost::json::value& payload) { events.emit_to("main", event, payload); },
          .quit = [&] { request_quit(stores); },
          .show_and_focus_main = show_main,
      },
      std::cout);
  // The tray is built after the windows because it takes their icon; a build failure ends the
  // program.
  gtk::LinuxTray tray(tray_handler, windows.icon());
  if (auto error = tray.build()) fatal("Failed to setup app: " + *error);
  // Only set once the tray is built, so the close callbacks ask host_present of a built tray only.
  tray_ptr = &tray;
  desktop.set_tray(&tray);

  // A second start of the program asks this one to come forward.
  g_signal_connect(application.get(), "activate", G_CALLBACK(+[](GApplication*, gpointer show) {
                     (*static_cast<decltype(show_main)*>(show))();
                   }),
                   &show_main);

  // A session ending or Ctrl+C: leave like Quit, so pending store changes are written.
  auto on_signal = +[](gpointer stores_ptr) -> gboolean {
    // Both signals take the same path as Quit: the loop ends and main flushes the stores.
    request_quit(*static_cast<shell::StoreService*>(stores_ptr));
    // Returning CONTINUE keeps the handler installed, so a later signal runs request_quit again.
    return G_SOURCE_CONTINUE;
  };
  // The sources are held in SourceId objects for the whole loop.
  gtk::SourceId term(g_unix_signal_add(SIGTERM, on_signal, &stores));
  gtk::SourceId interrupt(g_unix_signal_add(SIGINT, on_signal, &stores));

  // Runs until request_quit calls gtk_main_quit.
  gtk_main();

  // Teardown detaches every link into objects that are about to be destroyed, in reverse order of
  // setup, before the last flush writes what is pending.
  g_signal_handlers_disconnect_by_data(application.get(), &show_main);
  desktop.set_tray(nullptr);
  tray_ptr = nullptr;
  hotkey_backend.set_registry(nullptr);
  windows.set_command_handler(nullptr);
  flush_stores(stores);
  return 0;
}
