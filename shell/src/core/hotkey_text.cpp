/*
 * Parses key combinations that pages write as '+'-separated parts, such as "Shift+Alt+S",
 * case-insensitively into a modifier bitmask plus one X keysym name, and renders a combination
 * back in GTK accelerator form. Each part is lowercased and trimmed, then tried as a modifier
 * alias and otherwise as a key name. Modifiers must come before the single key. to_accelerator
 * writes the modifiers in a fixed order, whatever order the text used.
 */
#include "core/hotkey_text.hpp"

#include <array>
#include <cctype>
#include <utility>

namespace chronavel::shell {
namespace {

std::string lower(std::string_view text) {
  std::string out;
  // Lowercases byte by byte through unsigned char, which keeps tolower defined for bytes above
  // 127.
  for (char c : text) out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  return out;
}

std::optional<unsigned> modifier_named(const std::string& name) {
  static constexpr std::array<std::pair<std::string_view, unsigned>, 14> kModifiers{{
      {"shift", kShift},
      {"ctrl", kControl},
      {"control", kControl},
      {"alt", kAlt},
      {"option", kAlt},
      {"altgr", kAlt},
      {"super", kSuper},
      {"meta", kSuper},
      {"cmd", kSuper},
      {"command", kSuper},
      // The command key of macOS is the control key elsewhere.
      {"commandorcontrol", kControl},
      {"commandorctrl", kControl},
      {"cmdorctrl", kControl},
      {"cmdorcontrol", kControl},
  }};
  // Linear search over the fixed aliases; "altgr" sets the same bit as "alt".
  for (auto [text, bit] : kModifiers) {
    if (text == name) return bit;
  }
  return std::nullopt;
}

// The name arrives already lowercased, so "KeyS" is seen as "keys" and "Digit1" as "digit1".
std::optional<std::string> keysym_named(std::string name) {
  // DOM codes such as "KeyS" and "Digit1" name the same key as "S" and "1".
  if (name.size() == 4 && name.starts_with("key") && std::isalpha(static_cast<unsigned char>(name[3])) != 0) {
    name = name.substr(3);
  } else if (name.size() == 6 && name.starts_with("digit") &&
             std::isdigit(static_cast<unsigned char>(name[5])) != 0) {
    name = name.substr(5);
  }
  // A single letter or digit is its own keysym and stays lowercase, so "S" gives "s".
  if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0])) != 0) return name;
  // Handles "f1" to "f24": "f5" gives "F5", while "f0", "f25" and "fx" fall through to the table
  // and are not found there.
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f') {
    bool digits = true;
    for (std::size_t i = 1; i < name.size(); ++i)
      digits = digits && std::isdigit(static_cast<unsigned char>(name[i])) != 0;
    // At most two characters follow the 'f' and all are digits before stoi runs, so stoi cannot
    // fail here.
    int number = digits ? std::stoi(name.substr(1)) : 0;
    if (number >= 1 && number <= 24) return "F" + std::to_string(number);
  }
  // Aliases and punctuation mapped to keysym names; a '+' key arrives here as "plus".
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 46> kKeys{{
      {"space", "space"},
      {"enter", "Return"},
      {"return", "Return"},
      {"tab", "Tab"},
      {"escape", "Escape"},
      {"esc", "Escape"},
      {"backspace", "BackSpace"},
      {"delete", "Delete"},
      {"del", "Delete"},
      {"insert", "Insert"},
      {"home", "Home"},
      {"end", "End"},
      {"pageup", "Page_Up"},
      {"pagedown", "Page_Down"},
      {"up", "Up"},
      {"down", "Down"},
      {"left", "Left"},
      {"right", "Right"},
      {"arrowup", "Up"},
      {"arrowdown", "Down"},
      {"arrowleft", "Left"},
      {"arrowright", "Right"},
      {",", "comma"},
      {"comma", "comma"},
      {".", "period"},
      {"period", "period"},
      {"-", "minus"},
      {"minus", "minus"},
      {"=", "equal"},
      {"equal", "equal"},
      {"/", "slash"},
      {"slash", "slash"},
      {";", "semicolon"},
      {"semicolon", "semicolon"},
      {"'", "apostrophe"},
      {"quote", "apostrophe"},
      {"[", "bracketleft"},
      {"bracketleft", "bracketleft"},
      {"]", "bracketright"},
      {"bracketright", "bracketright"},
      {"\\", "backslash"},
      {"backslash", "backslash"},
      {"`", "grave"},
      {"backquote", "grave"},
      {"plus", "plus"},
      {"printscreen", "Print"},
  }};
  // Anything not in the table, such as "capslock", makes the whole combination invalid.
  for (auto [text, keysym] : kKeys) {
    if (text == name) return std::string(keysym);
  }
  return std::nullopt;
}

}  // namespace

std::optional<KeyCombination> parse_key_combination(std::string_view text) {
  KeyCombination combination;
  bool have_key = false;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t plus = text.find('+', start);
    // A trailing "+" after a separator names the plus key itself ("Ctrl++").
    if (plus == start && plus + 1 == text.size() && start > 0) plus = std::string_view::npos;
    std::string_view part =
        text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
    std::string name = lower(part);
    while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back())) != 0) name.pop_back();
    while (!name.empty() && std::isspace(static_cast<unsigned char>(name.front())) != 0) name.erase(0, 1);
    // An empty part rejects the text, for example "Ctrl+", "+S" or "Ctrl++S".
    if (name.empty()) return std::nullopt;
    if (name == "+") name = "plus";
    if (auto bit = modifier_named(name)) {
      // A modifier after the key, as in "S+Ctrl", is rejected.
      if (have_key) return std::nullopt;  // modifiers come before the key
      combination.modifiers |= *bit;
    } else if (auto key = keysym_named(name); key && !have_key) {
      combination.key = *key;
      have_key = true;
    } else {
      return std::nullopt;
    }
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  // Modifiers alone, such as "Ctrl+Shift", are not a combination.
  if (!have_key) return std::nullopt;
  return combination;
}

std::string to_accelerator(const KeyCombination& combination) {
  std::string out;
  // Fixed order Shift, Control, Alt, Super: "Alt+Shift+S" gives "<Shift><Alt>s".
  if ((combination.modifiers & kShift) != 0U) out += "<Shift>";
  if ((combination.modifiers & kControl) != 0U) out += "<Control>";
  if ((combination.modifiers & kAlt) != 0U) out += "<Alt>";
  if ((combination.modifiers & kSuper) != 0U) out += "<Super>";
  return out + combination.key;
}

}  // namespace chronavel::shell
