/*
 * Covers parsing shortcut text into a key combination and the registry that binds combinations
 * through a backend and reports key events to the owning page through the sink. The registry
 * matches events by combination, reports them with the text as first registered, and lets the main
 * window take over a combination from the widget.
 */
#include "core/hotkey_registry.hpp"
#include "core/hotkey_text.hpp"

#include "fakes.hpp"

#include <gtest/gtest.h>

namespace chronavel::shell {
namespace {

TEST(HotkeyText, ParsesWhatThePagesWrite) {
  struct Case {
    std::string_view text;
    std::string_view accelerator;  // empty: not a combination
  };
  // Modifier names ignore case and order and print as Shift, Control, Alt, Super; CommandOrControl
  // becomes Control. Code names map to keys (KeyX to x, Digit1 to 1, ArrowUp to Up), and in
  // "Ctrl++" the second plus is the key. A missing key, a key before a modifier, two keys, an
  // unknown modifier, empty text and F25 are refused.
  const Case cases[] = {
      {"Shift+Alt+S", "<Shift><Alt>s"},
      {"alt+shift+s", "<Shift><Alt>s"},
      {"CommandOrControl+Shift+K", "<Shift><Control>k"},
      {"Ctrl+Space", "<Control>space"},
      {"Alt+ArrowUp", "<Alt>Up"},
      {"Shift+Alt+KeyX", "<Shift><Alt>x"},
      {"Super+F12", "<Super>F12"},
      {"Ctrl+Digit1", "<Control>1"},
      {"Ctrl+,", "<Control>comma"},
      {"Ctrl++", "<Control>plus"},
      {"Shift+Alt", ""},
      {"S+Shift", ""},
      {"Ctrl+A+B", ""},
      {"Ctrl+Hyper", ""},
      {"", ""},
      {"Ctrl+F25", ""},
  };
  for (const auto& c : cases) {
    auto parsed = parse_key_combination(c.text);
    if (c.accelerator.empty()) {
      EXPECT_FALSE(parsed) << c.text;
    } else {
      ASSERT_TRUE(parsed) << c.text;
      EXPECT_EQ(to_accelerator(*parsed), c.accelerator) << c.text;
    }
  }
}

TEST(HotkeyRegistry, DeliversPressAndReleaseWithTheTextAsRegistered) {
  testing::DesktopKeys keys;
  testing::RecordingSink sink;
  HotkeyRegistry registry(keys, sink);
  // The Outcome's JSON is the registration id that each delivered message repeats.
  Outcome id = registry.register_shortcut("main", "Shift+Alt+S");
  ASSERT_TRUE(id.ok());

  // Events match by combination, so differently written text still reaches the registration and is
  // reported with its registered text.
  registry.on_triggered(*parse_key_combination("alt+shift+s"), KeyState::kPressed);
  registry.on_triggered(*parse_key_combination("Shift+Alt+S"), KeyState::kReleased);
  // An unregistered combination delivers nothing.
  registry.on_triggered(*parse_key_combination("Shift+Alt+T"), KeyState::kPressed);
  ASSERT_EQ(sink.messages.size(), 2U);
  EXPECT_EQ(sink.messages[0].first, "main");
  EXPECT_EQ(sink.messages[0].second.at("shortcut"), "Shift+Alt+S");
  EXPECT_EQ(sink.messages[0].second.at("state"), "Pressed");
  EXPECT_EQ(sink.messages[0].second.at("id"), id.json());
  EXPECT_EQ(sink.messages[1].second.at("state"), "Released");
}

TEST(HotkeyRegistry, ATakenCombinationFailsAndIsNotHeld) {
  testing::DesktopKeys keys;
  keys.taken.insert("<Control><Alt>t");  // another program holds it
  testing::RecordingSink sink;
  HotkeyRegistry registry(keys, sink);
  EXPECT_EQ(registry.register_shortcut("main", "Ctrl+Alt+T").message(),
            "Failed to register shortcut Ctrl+Alt+T");
  // Unparsable text fails with the same message as a taken combination.
  EXPECT_EQ(registry.register_shortcut("main", "Ctrl+Nope").message(),
            "Failed to register shortcut Ctrl+Nope");
  EXPECT_FALSE(registry.is_registered("Ctrl+Alt+T"));

  ASSERT_TRUE(registry.register_shortcut("main", "Ctrl+Alt+N").ok());
  // The same combination written another way is refused, even for the same window.
  EXPECT_FALSE(registry.register_shortcut("main", "Alt+Ctrl+N").ok());
  registry.unregister_window("main");
  // Unregistering the window released the backend binding, so another window can take it.
  EXPECT_TRUE(registry.register_shortcut("widget", "Alt+Ctrl+N").ok());
}

TEST(HotkeyRegistry, AHeldKeyIsOnePressUntilItsRelease) {
  testing::DesktopKeys keys;
  testing::RecordingSink sink;
  HotkeyRegistry registry(keys, sink);
  ASSERT_TRUE(registry.register_shortcut("main", "Shift+Alt+S").ok());
  auto combination = *parse_key_combination("Shift+Alt+S");

  registry.on_triggered(combination, KeyState::kReleased);  // a release without a press: nothing
  // Repeated presses, as from a held key, collapse into one press until a release; a lone or
  // second release is ignored.
  for (int repeat = 0; repeat < 36; ++repeat) registry.on_triggered(combination, KeyState::kPressed);
  registry.on_triggered(combination, KeyState::kReleased);
  registry.on_triggered(combination, KeyState::kReleased);
  registry.on_triggered(combination, KeyState::kPressed);  // pressed again after the release
  std::vector<std::string> states;
  for (const auto& [window, message] : sink.messages) states.emplace_back(message.at("state").as_string());
  EXPECT_EQ(states, (std::vector<std::string>{"Pressed", "Released", "Pressed"}));
}

TEST(HotkeyRegistry, TheMainWindowHoldsTheHotKeysWhicheverPageRegistersFirst) {
  testing::DesktopKeys keys;
  testing::RecordingSink sink;
  HotkeyRegistry registry(keys, sink);
  ASSERT_TRUE(registry.register_shortcut("widget", "Shift+Alt+S").ok());
  // The main window takes over a combination the widget holds, while the backend keeps a single
  // entry.
  Outcome main_id = registry.register_shortcut("main", "Shift+Alt+S");
  ASSERT_TRUE(main_id.ok());
  // Once main holds it, the widget is refused again.
  EXPECT_EQ(registry.register_shortcut("widget", "Shift+Alt+S").message(),
            "Failed to register shortcut Shift+Alt+S");
  EXPECT_EQ(keys.taken, (std::set<std::string>{"<Shift><Alt>s"}));

  registry.on_triggered(*parse_key_combination("Shift+Alt+S"), KeyState::kPressed);
  ASSERT_EQ(sink.messages.size(), 1U);
  EXPECT_EQ(sink.messages[0].first, "main");
  EXPECT_EQ(sink.messages[0].second.at("id"), main_id.json());

  // The widget's page going away leaves the main window's grab alone.
  registry.unregister_window("widget");
  // Unregistering the widget leaves main's binding in place; only main's own unregister frees the
  // backend.
  EXPECT_TRUE(registry.is_registered("Shift+Alt+S"));
  EXPECT_EQ(keys.taken.size(), 1U);
  registry.unregister_window("main");
  EXPECT_TRUE(keys.taken.empty());
}

}  // namespace
}  // namespace chronavel::shell
