/*
 * Prepares the bridge script injected into each page and admits messages that pages send back.
 * bridge_script_for fills a template with a window's init JSON and the secret; admit accepts a
 * message only from an app page address with the matching secret, and yields its command and args.
 */
#include "core/bridge_gate.hpp"

#include "core/app_identity.hpp"

#include <sodium.h>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/string.hpp>

#include <array>

namespace chronavel::shell {

namespace {

std::string replace_first(std::string text, std::string_view from, std::string_view to) {
  if (auto at = text.find(from); at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

}  // namespace

std::string bridge_script_for(std::string_view script_template, std::string_view init_json_without_label,
                              std::string_view label, std::string_view secret) {
  // The label is JSON-serialised and replaces the placeholder together with its quotes, so the
  // init text stays valid JSON; label main becomes "main".
  std::string init = replace_first(std::string(init_json_without_label), "\"__WINDOW_LABEL__\"",
                                   boost::json::serialize(boost::json::string(label)));
  std::string script = replace_first(std::string(script_template), "__CHRONAVEL_INIT__", init);
  return replace_first(std::move(script), "__CHRONAVEL_SECRET__",
                       boost::json::serialize(boost::json::string(secret)));
}

bool is_page_address(std::string_view address) {
  return address.starts_with(kPageOrigin) &&
         (address.size() == kPageOrigin.size() || address[kPageOrigin.size()] == '/');
}

std::string BridgeGate::new_secret() {
  // 32 random bytes become 64 hex characters; the buffer has one extra char for the terminator
  // written by sodium_bin2hex.
  std::array<unsigned char, 32> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  std::array<char, bytes.size() * 2 + 1> hex{};
  sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
  return std::string(hex.data(), bytes.size() * 2);
}

std::variant<BridgeCall, std::string> BridgeGate::admit(std::string_view window_address,
                                                        std::string_view message) const {
  // The address is checked before any parsing, so a message from outside the app pages is refused
  // unread.
  if (!is_page_address(window_address)) return std::string(kRefused);
  std::error_code error;
  boost::json::value parsed = boost::json::parse(message, error);
  const boost::json::object* object = !error ? parsed.if_object() : nullptr;
  if (object == nullptr) return std::string(kInvalid);
  const boost::json::value* secret = object->if_contains("secret");
  // Compared in constant time: the answer must not tell how much of a guess was right.
  if (secret == nullptr || !secret->is_string() || secret_.empty() ||
      secret->as_string().size() != secret_.size() ||
      sodium_memcmp(secret->as_string().data(), secret_.data(), secret_.size()) != 0) {
    return std::string(kRefused);
  }
  // The command is checked only after the secret, so a wrong secret yields kRefused whatever the
  // rest of the message holds.
  const boost::json::value* command = object->if_contains("command");
  if (command == nullptr || !command->is_string()) return std::string(kInvalid);
  const boost::json::value* args = object->if_contains("args");
  // A missing args field becomes a null JSON value.
  return BridgeCall{std::string(command->as_string()), args != nullptr ? *args : boost::json::value()};
}

}  // namespace chronavel::shell
