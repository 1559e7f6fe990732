#pragma once

#include <boost/json/value.hpp>

#include <string>
#include <string_view>
#include <variant>

namespace chronavel::shell {

// One call of the pages' bridge, admitted by the gate.
struct BridgeCall {
  std::string command;
  boost::json::value args;
};

// Decides whether a bridge message may reach the command handler. WebKit does not say which
// document posted a message, and any frame of a window (a foreign site it navigated to, or a frame
// inside the pages) can reach the message channel. So the script injected into the compiled-in
// pages carries a secret drawn at start-up, and every message must present it; the address the
// window shows must also be the pages' origin.
class BridgeGate {
 public:
  static constexpr std::string_view kRefused = "Permission denied: this page may not call the shell";
  static constexpr std::string_view kInvalid = "Invalid bridge message";

  explicit BridgeGate(std::string secret) : secret_(std::move(secret)) {}

  // 32 random bytes from the system's generator, as 64 hex digits.
  static std::string new_secret();

  const std::string& secret() const { return secret_; }

  // The call, or the sentence the sending page is refused with.
  std::variant<BridgeCall, std::string> admit(std::string_view window_address,
                                              std::string_view message) const;

 private:
  std::string secret_;
};

// The bridge script of one window: `__CHRONAVEL_INIT__` becomes the window's initial state (its
// `"__WINDOW_LABEL__"` the label) and `__CHRONAVEL_SECRET__` the per-run secret, as JSON.
std::string bridge_script_for(std::string_view script_template, std::string_view init_json_without_label,
                              std::string_view label, std::string_view secret);

// Whether an address belongs to the compiled-in pages (the origin itself, or a path below it).
bool is_page_address(std::string_view address);

}  // namespace chronavel::shell
