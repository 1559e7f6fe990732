#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace chronavel::shell {

enum Modifier : unsigned {
  kShift = 1U << 0U,
  kControl = 1U << 1U,
  kAlt = 1U << 2U,
  kSuper = 1U << 3U,
};

// A key combination as the pages write it ("Shift+Alt+S", "CommandOrControl+K", "Ctrl+Space").
struct KeyCombination {
  unsigned modifiers = 0;
  std::string key;  // X keysym name: "s", "space", "F5", "Up", "comma"

  bool operator==(const KeyCombination&) const = default;
};

// Nothing when the text is not one combination of modifiers and exactly one known key.
std::optional<KeyCombination> parse_key_combination(std::string_view text);

// GTK accelerator form, "<Shift><Alt>s".
std::string to_accelerator(const KeyCombination& combination);

}  // namespace chronavel::shell
