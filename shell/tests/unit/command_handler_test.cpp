/*
 * Drives CommandHandler through its one handle entry point with JSON argument text. Each test
 * checks the returned Outcome and what reached the recording fakes behind it. The fixture wires
 * the services in dependency order: the store service over a temporary folder and a manual
 * scheduler, the event hub and hotkey registry over one shared recording sink, then the handler
 * over all of them plus a version string, a directory resolver and the recording desktop. Refusals
 * (unknown names, ungranted operations, malformed arguments) are tested beside the successful
 * paths, and many tests also assert that a refused call left the window, opener or desktop record
 * untouched.
 */
#include "core/command_handler.hpp"

#include "fakes.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <filesystem>

namespace chronavel::shell {
namespace {

using boost::json::parse;

class CommandHandlerTest : public ::testing::Test {
 protected:
  // Members are initialised in declaration order, not in the order of this list. The fakes
  // declared above stores_ therefore exist before the services that take references to them;
  // moving a fake below handler_ would hand a service an unconstructed object.
  CommandHandlerTest()
      : stores_(dir_.path(), scheduler_),
        events_(sink_),
        hotkeys_(keys_, sink_),
        handler_(ShellServices{windows_, events_, hotkeys_, stores_, opener_, os_, "2.50.6",
                               [](std::string_view name) -> std::optional<std::string> {
                                 // Only "home" resolves; every other name yields nullopt, which
                                 // the path.resolve_directory "nowhere" case relies on to see a
                                 // refusal.
                                 if (name == "home") return "/home/someone";
                                 return std::nullopt;
                               },
                               &desktop_}) {}

  // boost::json::parse throws on malformed text, so every args string passed here must be valid
  // JSON; the default "{}" is an empty object.
  Outcome call(std::string_view window, std::string_view command, std::string_view args_json = "{}") {
    return handler_.handle(window, command, parse(args_json));
  }

  testing::TempDir dir_;
  testing::ManualScheduler scheduler_;
  testing::RecordingSink sink_;
  testing::DesktopKeys keys_;
  testing::RecordingWindows windows_;
  testing::RecordingOpener opener_;
  testing::RecordingDesktop desktop_;
  OsInfo os_{"linux", "unix", "6.1", "x86_64", "en-US"};
  StoreService stores_;
  EventHub events_;
  HotkeyRegistry hotkeys_;
  CommandHandler handler_;
};

// Each case runs from both windows, and the answer must not depend on the arguments, even when
// they are null, an array or a value of the wrong type.
TEST_F(CommandHandlerTest, WidgetCommandsAnswerConstantsWhateverTheArguments) {
  struct Case {
    std::string_view command;
    std::string_view args;
    std::string_view answer;
  };
  const Case cases[] = {
      {"set_widget_interactive", R"({"interactive":true})", "null"},
      {"set_widget_interactive", R"({"interactive":false})", "null"},
      {"set_widget_interactive", "{}", "null"},
      {"set_widget_interactive", R"({"interactive":"yes please"})", "null"},
      {"set_widget_interactive", "null", "null"},
      {"set_widget_interactive", "[1,2]", "null"},
      {"is_cursor_over_widget", "{}", "false"},
      {"is_cursor_over_widget", R"({"x":1})", "false"},
  };
  for (const auto& c : cases) {
    for (auto window : {"main", "widget"}) {
      Outcome out = call(window, c.command, c.args);
      ASSERT_TRUE(out.ok()) << c.command << " " << c.args;
      EXPECT_EQ(boost::json::serialize(out.json()), c.answer) << c.command << " " << c.args;
    }
  }
  // Neither command may reach the window host, even with interactive set to true.
  EXPECT_TRUE(windows_.calls.empty());
}

// A different letter case, a trailing space, a bare service prefix and the empty name all get the
// same message, with the name embedded exactly as sent.
TEST_F(CommandHandlerTest, UnknownNamesAreNotFoundAndComparedCaseSensitively) {
  for (auto name :
       {"Set_Widget_Interactive", "is_cursor_over_widget ", "open_devtools", "", "window", "shell.exec"}) {
    Outcome out = call("main", name);
    ASSERT_FALSE(out.ok()) << name;
    EXPECT_EQ(out.message(), "Command " + std::string(name) + " not found");
  }
}

// Every refusal names both the operation and the calling window, and the empty call record shows
// the refusal happens before any window is touched.
TEST_F(CommandHandlerTest, OperationsOutsideTheGrantSetAreRefused) {
  for (auto name : {"window.set_ignore_cursor_events", "window.set_decorations", "window.close",
                    "window.create", "app.exit", "window.set_always_on_top", "window.set_skip_taskbar"}) {
    Outcome out = call("widget", name, R"({"label":"widget"})");
    ASSERT_FALSE(out.ok()) << name;
    EXPECT_EQ(out.message(), "Permission denied: " + std::string(name) + " is not allowed in window widget");
  }
  EXPECT_TRUE(windows_.calls.empty());
}

// With no label the operation acts on the caller, so the widget's first three calls are recorded
// against "widget"; an explicit label overrides this, giving "focus main".
TEST_F(CommandHandlerTest, WindowOperationsDefaultToTheCallersWindow) {
  EXPECT_TRUE(call("widget", "window.set_position", R"({"x":20,"y":40})").ok());
  EXPECT_TRUE(call("widget", "window.set_size", R"({"width":280,"height":360})").ok());
  EXPECT_TRUE(call("widget", "window.show").ok());
  EXPECT_TRUE(call("widget", "window.set_focus", R"({"label":"main"})").ok());
  EXPECT_EQ(windows_.calls, (std::vector<std::string>{"move widget 20,40", "size widget 280x360",
                                                      "show widget", "focus main"}));

  // "settings" is not among the fake's existing labels, so the handler answers with a not-found
  // message instead of calling the host.
  Outcome missing = call("main", "window.show", R"({"label":"settings"})");
  EXPECT_EQ(missing.message(), "Window settings not found");
  // The fake reports kVisible only for "main", so the widget reads false.
  Outcome visible = call("main", "window.is_visible", R"({"label":"widget"})");
  EXPECT_EQ(boost::json::serialize(visible.json()), "false");
}

// The message names the operation and the offending field in backticks.
TEST_F(CommandHandlerTest, MalformedArgumentsOfOperationsAreRejectedWithTheFieldName) {
  Outcome out = call("main", "window.set_position", R"({"x":"left","y":3})");
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.message(), "Invalid arguments for window.set_position: `x` must be a number");
  // These are a missing target, a missing key and a zero width; all three are refused, and none of
  // them reaches the window host.
  EXPECT_FALSE(call("main", "event.emit_to", R"({"event":"timer:update"})").ok());
  EXPECT_FALSE(call("main", "store.get", R"({"rid":1})").ok());
  EXPECT_FALSE(call("main", "window.set_size", R"({"width":0,"height":10})").ok());
  EXPECT_TRUE(windows_.calls.empty());
}

// The listen answer is the listener id as an integer, later matched against the "id" of each
// delivered message.
TEST_F(CommandHandlerTest, EventsReachTheTargetWindowOnlyOrAllListeners) {
  auto main_id = call("main", "event.listen", R"({"event":"timer:update"})").json().as_int64();
  auto widget_id = call("widget", "event.listen", R"({"event":"timer:update"})").json().as_int64();
  call("widget", "event.listen", R"({"event":"other"})");

  // emit_to reaches only the target window's listener, and the message carries that listener's id,
  // the event name and the payload unchanged.
  ASSERT_TRUE(
      call("widget", "event.emit_to", R"({"target":"main","event":"timer:update","payload":{"a":1}})").ok());
  ASSERT_EQ(sink_.messages.size(), 1U);
  EXPECT_EQ(sink_.messages[0].first, "main");
  EXPECT_EQ(sink_.messages[0].second, parse(R"({"kind":"event","id":)" + std::to_string(main_id) +
                                            R"(,"event":"timer:update","payload":{"a":1}})"));

  sink_.messages.clear();
  // A plain emit reaches both "timer:update" listeners and skips the "other" one. The payload was
  // omitted, so it arrives as null.
  call("main", "event.emit", R"({"event":"timer:update"})");
  ASSERT_EQ(sink_.messages.size(), 2U);
  EXPECT_EQ(sink_.messages[1].second.at("id").as_int64(), widget_id);
  EXPECT_TRUE(sink_.messages[1].second.at("payload").is_null());

  sink_.messages.clear();
  // After the widget unlistens, only the main window's listener remains, so one message is sent.
  call("widget", "event.unlisten", R"({"id":)" + std::to_string(widget_id) + "}");
  call("main", "event.emit", R"({"event":"timer:update"})");
  EXPECT_EQ(sink_.messages.size(), 1U);
}

// After the three cleanup calls, the old listener gets nothing, the shortcut can be registered
// again because the backend binding was released, and the old store handle is refused.
TEST_F(CommandHandlerTest, ANewDocumentStartsWithoutTheOldOnesListenersKeysAndHandles) {
  call("main", "event.listen", R"({"event":"timer:update"})");
  ASSERT_TRUE(call("main", "global_shortcut.register", R"({"shortcut":"Shift+Alt+S"})").ok());
  auto rid = call("main", "store.load", R"({"path":"auth.json"})").json().as_int64();

  // What the platform does when the window loads a new document.
  events_.forget_window("main");
  hotkeys_.unregister_window("main");
  stores_.forget_window("main");

  call("widget", "event.emit", R"({"event":"timer:update"})");
  EXPECT_TRUE(sink_.messages.empty());
  EXPECT_TRUE(call("main", "global_shortcut.register", R"({"shortcut":"Shift+Alt+S"})").ok());
  EXPECT_FALSE(call("main", "store.get", R"({"rid":)" + std::to_string(rid) + R"(,"key":"token"})").ok());
}

// Only the two accepted links reach the opener; the refused ones never appear in its record.
TEST_F(CommandHandlerTest, OpenerTakesOnlyWebMailAndPhoneLinks) {
  EXPECT_TRUE(call("main", "opener.open_url", R"({"url":"https://example.org/help"})").ok());
  EXPECT_TRUE(call("main", "opener.open_url", R"({"url":"mailto:someone@example.org"})").ok());
  EXPECT_FALSE(call("main", "opener.open_url", R"({"url":"file:///etc/passwd"})").ok());
  // The j delimiter is needed because the text contains `)"`, which would end a plain raw string
  // early.
  EXPECT_FALSE(call("main", "opener.open_url", R"j({"url":"javascript:alert(1)"})j").ok());
  EXPECT_EQ(opener_.opened,
            (std::vector<std::string>{"https://example.org/help", "mailto:someone@example.org"}));
}

// store.get on an absent key succeeds with exists false and value null, not with an error.
TEST_F(CommandHandlerTest, StoresRoundTripThroughTheBridge) {
  auto rid = call("main", "store.load", R"({"path":"auth.json"})").json().as_int64();
  std::string r = std::to_string(rid);
  EXPECT_EQ(boost::json::serialize(call("main", "store.get", R"({"rid":)" + r + R"(,"key":"token"})").json()),
            R"({"exists":false,"value":null})");
  EXPECT_TRUE(call("main", "store.set", R"({"rid":)" + r + R"(,"key":"token","value":"abc"})").ok());
  EXPECT_EQ(boost::json::serialize(call("main", "store.get", R"({"rid":)" + r + R"(,"key":"token"})").json()),
            R"({"exists":true,"value":"abc"})");
  // A handle belongs to the window that opened it.
  EXPECT_FALSE(call("widget", "store.get", R"({"rid":)" + r + R"(,"key":"token"})").ok());
  // A path climbing out of the store folder is refused.
  EXPECT_FALSE(call("main", "store.load", R"({"path":"../../.bashrc"})").ok());
}

// The second window fails with the same text as a backend refusal. is_registered matches
// "alt+shift+s" to "Shift+Alt+S" because both parse to one combination.
TEST_F(CommandHandlerTest, HotKeysAreHeldByTheFirstWindowThatRegisters) {
  Outcome first = call("main", "global_shortcut.register", R"({"shortcut":"Shift+Alt+S"})");
  ASSERT_TRUE(first.ok());
  Outcome second = call("widget", "global_shortcut.register", R"({"shortcut":"Shift+Alt+S"})");
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.message(), "Failed to register shortcut Shift+Alt+S");
  EXPECT_EQ(boost::json::serialize(
                call("widget", "global_shortcut.is_registered", R"({"shortcut":"alt+shift+s"})").json()),
            "true");
  // The widget's cleanup leaves the main window's keys alone.
  call("widget", "global_shortcut.unregister_all");
  // The backend keeps the normalised accelerator text, so the main window's binding is still held
  // after the widget's cleanup.
  EXPECT_TRUE(keys_.taken.contains("<Shift><Alt>s"));
  call("main", "global_shortcut.unregister_all");
  EXPECT_TRUE(keys_.taken.empty());
}

// An empty answer marks a case that must be refused.
TEST_F(CommandHandlerTest, PathHelpers) {
  struct Case {
    std::string_view command;
    std::string_view args;
    std::string_view answer;  // empty: refused
  };
  // Worked normalize case: "/a/./b//c/../d/" drops ".", collapses "//", cancels "c" with "..", and
  // drops the trailing slash, giving "/a/b/d". extname returns the last extension without its dot,
  // and a name without one is refused. join refuses any non-string element.
  const Case cases[] = {
      {"path.basename", R"({"path":"/home/someone/report.csv"})", R"("report.csv")"},
      {"path.basename", R"({"path":"/home/someone/"})", R"("someone")"},
      {"path.dirname", R"({"path":"/home/someone/report.csv"})", R"("/home/someone")"},
      {"path.dirname", R"({"path":"report.csv"})", R"(".")"},
      {"path.extname", R"({"path":"a/report.tar.gz"})", R"("gz")"},
      {"path.extname", R"({"path":"a/README"})", ""},
      {"path.is_absolute", R"({"path":"/x"})", "true"},
      {"path.is_absolute", R"({"path":"x/y"})", "false"},
      {"path.join", R"({"paths":["a","b/../c","d.txt"]})", R"("a/c/d.txt")"},
      {"path.join", R"({"paths":["a",3]})", ""},
      {"path.normalize", R"({"path":"/a/./b//c/../d/"})", R"("/a/b/d")"},
      {"path.resolve_directory", R"({"directory":"home"})", R"("/home/someone")"},
      {"path.resolve_directory", R"({"directory":"nowhere"})", ""},
  };
  for (const auto& c : cases) {
    Outcome out = call("main", c.command, c.args);
    if (c.answer.empty()) {
      EXPECT_FALSE(out.ok()) << c.command << " " << c.args;
    } else {
      ASSERT_TRUE(out.ok()) << c.command << " " << c.args << ": " << out.message();
      EXPECT_EQ(boost::json::serialize(out.json()), c.answer) << c.command << " " << c.args;
    }
  }
}

// These get the same not-found message as names no service knows.
TEST_F(CommandHandlerTest, GrantedButNotProvidedOperationsSayNotFound) {
  for (auto name : {"menu.new", "tray.set_tooltip", "app.bundle_type"}) {
    EXPECT_EQ(call("main", name).message(), "Command " + std::string(name) + " not found");
  }
}

TEST_F(CommandHandlerTest, ApplicationAndSystemFacts) {
  EXPECT_EQ(call("main", "app.version").json(), "0.1.7");
  EXPECT_EQ(call("main", "app.name").json(), "Chronavel");
  EXPECT_EQ(call("widget", "os.platform").json(), "linux");
  // The labels come from the fake's ordered set, hence "main" before "widget".
  EXPECT_EQ(call("main", "window.list").json(), parse(R"(["main","widget"])"));
  EXPECT_EQ(call("main", "window.monitor_from_point", R"({"x":100,"y":100})").json().at("size"),
            parse(R"({"width":1920,"height":1080})"));
  // The fake has no monitor for a negative coordinate, so the handler answers null instead of
  // refusing.
  EXPECT_TRUE(call("main", "window.monitor_from_point", R"({"x":-5,"y":100})").json().is_null());
  EXPECT_EQ(call("main", "window.theme").json(), "light");
}

// An empty recorded text means the call must be refused with nothing reaching the desktop, so
// arguments are checked before acting.
TEST_F(CommandHandlerTest, DesktopOperationsCheckTheirArgumentsBeforeActing) {
  struct Case {
    std::string_view command;
    std::string_view args;
    std::string_view recorded;  // empty: refused, and nothing reached the desktop
  };
  // Actions may be absent or null. An empty tag, a missing body, an action with an empty id, a
  // non-object action and a list of five actions are each refused. idle.watch accepts 0 and 300
  // but refuses -1, 86401 and a string. tray.set_timer needs startMs on the running entry and a
  // description on each recent entry.
  const Case cases[] = {
      {"notification.show",
       R"({"tag":"away","title":"Chronavel","body":"Away?","actions":[{"id":"keep","label":"Keep"},{"id":"discard","label":"Discard"}]})",
       "notify away Chronavel: Away? [keep=Keep] [discard=Discard]"},
      {"notification.show", R"({"tag":"r","title":"T","body":"B"})", "notify r T: B"},
      {"notification.show", R"({"tag":"r","title":"T","body":"B","actions":null})", "notify r T: B"},
      {"notification.show", R"({"tag":"","title":"T","body":"B"})", ""},
      {"notification.show", R"({"tag":"r","title":"T"})", ""},
      {"notification.show", R"({"tag":"r","title":"T","body":"B","actions":[{"id":"","label":"x"}]})", ""},
      {"notification.show", R"({"tag":"r","title":"T","body":"B","actions":["keep"]})", ""},
      {"notification.show",
       R"({"tag":"r","title":"T","body":"B","actions":[{"id":"a","label":""},{"id":"b","label":""},{"id":"c","label":""},{"id":"d","label":""},{"id":"e","label":""}]})",
       ""},
      {"notification.close", R"({"tag":"away"})", "close away"},
      {"idle.watch", R"({"seconds":300})", "away 300"},
      {"idle.watch", R"({"seconds":0})", "away 0"},
      {"idle.watch", R"({"seconds":-1})", ""},
      {"idle.watch", R"({"seconds":86401})", ""},
      {"idle.watch", R"({"seconds":"5"})", ""},
      {"autostart.set", R"({"enabled":true})", "login on"},
      {"autostart.set", R"({"enabled":"yes"})", ""},
      {"tray.set_timer",
       R"({"running":{"description":"Review","startMs":1700000000000},"recent":[{"id":"e1","description":"A"}]})",
       "tray running Review@1700000000000 e1"},
      {"tray.set_timer", R"({"running":null,"recent":[]})", "tray"},
      {"tray.set_timer", R"({"running":{"description":"x"},"recent":[]})", ""},
      {"tray.set_timer", R"({"running":null,"recent":[{"id":"e1"}]})", ""},
  };
  for (const auto& c : cases) {
    // Cleared per case so each case's record stands alone.
    desktop_.calls.clear();
    Outcome out = call("main", c.command, c.args);
    if (c.recorded.empty()) {
      EXPECT_FALSE(out.ok()) << c.command << " " << c.args;
      EXPECT_TRUE(desktop_.calls.empty()) << c.command << " " << c.args;
    } else {
      ASSERT_TRUE(out.ok()) << c.command << " " << c.args << ": " << out.message();
      EXPECT_EQ(desktop_.calls, std::vector<std::string>{std::string(c.recorded)})
          << c.command << " " << c.args;
    }
  }
  // The fake's login flag still holds the true set by the earlier autostart.set case, and the
  // widget can read it.
  EXPECT_EQ(call("widget", "autostart.is_enabled").json(), true);
  // The fake fails the next notification once with this text, and the handler passes the text
  // through unchanged as its message.
  desktop_.refuse = "The notification could not be shown: no service";
  EXPECT_EQ(call("main", "notification.show", R"({"tag":"r","title":"T","body":"B"})").message(),
            "The notification could not be shown: no service");
}

// The work area is the fake monitor's reduced area, which starts 28 pixels down, not its full
// 1920x1080 bounds.
TEST_F(CommandHandlerTest, MonitorRecordsCarryTheWorkArea) {
  EXPECT_EQ(call("main", "window.current_monitor").json().at("workArea"),
            parse(R"({"position":{"x":0,"y":28},"size":{"width":1920,"height":1052}})"));
}

// The current folder is deleted so that reading it fails inside path.resolve; the test expects a
// refusal message rather than an exception.
TEST_F(CommandHandlerTest, ResolveWithoutAWorkingFolderIsARefusalNotACrash) {
  auto before = std::filesystem::current_path();
  testing::TempDir gone;
  std::filesystem::current_path(gone.path());
  std::filesystem::remove(gone.path());
  Outcome out = call("main", "path.resolve", R"({"paths":["a"]})");
  // The working folder is restored before any assertion so later tests do not run inside a deleted
  // folder.
  std::filesystem::current_path(before);
  EXPECT_FALSE(out.ok());
  EXPECT_TRUE(out.message().starts_with("The working folder cannot be read")) << out.message();
}

}  // namespace
}  // namespace chronavel::shell
