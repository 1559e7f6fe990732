/*
 * Builds the tray's single menu from the timer state the pages last reported, and turns menu picks
 * and tray clicks into calls on TrayActions. The ids made by tray_menu_items are exactly the ones
 * on_menu_item matches. A "continue:" prefix followed by an entry id carries recent work back to
 * the main window as a "tray:continue" event with that entryId.
 */
#include "core/tray_menu.hpp"

#include <boost/json/object.hpp>

#include <algorithm>

namespace chronavel::shell {
namespace {

constexpr std::string_view kContinuePrefix = "continue:";
constexpr std::size_t kMaxLabel = 48;

// Descriptions longer than kMaxLabel bytes are shortened and end with an ellipsis. An empty
// description gets a placeholder.
std::string label_of(std::string_view description) {
  if (description.empty()) return "(no description)";
  if (description.size() <= kMaxLabel) return std::string(description);
  // Cut at a character boundary of UTF-8, never inside one.
  std::size_t cut = kMaxLabel;
  while (cut > 0 && (static_cast<unsigned char>(description[cut]) & 0xC0) == 0x80) --cut;
  // If byte 48 is the middle of a multi-byte character, cut steps back to that character's first
  // byte and drops the whole character. The label therefore never exceeds 48 bytes before the
  // ellipsis.
  return std::string(description.substr(0, cut)) + "…";
}

}  // namespace

std::string elapsed_text(std::int64_t start_ms, std::int64_t now_ms) {
  // A start in the future clamps to zero, and partial minutes are dropped. For example, 3,900,000
  // ms is 65 minutes, shown as "1:05"; hours are not capped, so 27 hours gives "27:00".
  std::int64_t minutes = std::max<std::int64_t>(0, now_ms - start_ms) / 60000;
  std::string mm = std::to_string(minutes % 60);
  if (mm.size() < 2) mm.insert(0, "0");
  return std::to_string(minutes / 60) + ":" + mm;
}

std::vector<TrayMenuItem> tray_menu_items(const TrayTimerState& timer, std::int64_t now_ms) {
  std::vector<TrayMenuItem> items;
  if (timer.running) {
    // The running line is disabled: it only shows the description and elapsed time.
    items.push_back(
        {.id = "running",
         .text = label_of(timer.running->description) + " — " + elapsed_text(timer.running->start_ms, now_ms),
         .enabled = false});
    items.push_back({.id = "stop", .text = "Stop"});
  } else {
    items.push_back({.id = "start", .text = "Start timer"});
  }
  std::size_t shown = 0;
  for (const auto& recent : timer.recent) {
    if (shown == kMaxRecent) break;
    // Entries without an id are skipped and not counted, so up to kMaxRecent entries that do have
    // ids are shown.
    if (recent.id.empty()) continue;
    items.push_back({.id = std::string(kContinuePrefix) + recent.id,
                     .text = "Continue: " + label_of(recent.description)});
    ++shown;
  }
  items.push_back({.id = "show", .text = "Show Chronavel"});
  items.push_back({.id = "toggle_widget", .text = "Toggle Widget"});
  items.push_back({.id = "quit", .text = "Quit"});
  return items;
}

void TrayHandler::on_menu_item(std::string_view id) const {
  if (id == "toggle_widget") {
    actions_.emit_to_main("tray:toggle-widget", nullptr);
  } else if (id == "quit") {
    actions_.quit();
  } else if (id == "show") {
    actions_.show_and_focus_main();
  } else if (id == "stop") {
    actions_.emit_to_main("tray:stop", nullptr);
  } else if (id == "start") {
    actions_.emit_to_main("tray:start", nullptr);
  } else if (id.starts_with(kContinuePrefix) && id.size() > kContinuePrefix.size()) {
    actions_.emit_to_main("tray:continue",
                          boost::json::object{{"entryId", id.substr(kContinuePrefix.size())}});
  } else {
    // Unknown ids only produce a log line; nothing else happens.
    out_ << "menu item " << id << " not handled\n";
    out_.flush();
  }
}

void TrayHandler::on_click(const TrayClick& click) const {
  // Presses, middle and right buttons, and double-clicks are all ignored.
  if (click.button == MouseButton::kLeft && click.state == ButtonState::kUp && !click.double_click) {
    actions_.show_and_focus_main();
  }
}

}  // namespace chronavel::shell
