/*
 * Checks BridgeGate, which decides whether a message posted by a page may reach the shell. admit
 * takes the page address and the raw text and returns either a BridgeCall holding the command and
 * its arguments, or one of two answer strings. Refused covers a missing, wrong, padded or
 * shortened secret, and any address other than the app scheme on exactly localhost. Invalid covers
 * text from a good address that is not a JSON object or lacks a string command. The last two tests
 * check that new_secret draws fresh 64-digit hex secrets and that bridge_script_for fills each
 * window's placeholders.
 */
#include "core/bridge_gate.hpp"

#include <gtest/gtest.h>
#include <boost/json/serialize.hpp>

#include <set>

namespace chronavel::shell {
namespace {

// Same shape as the secrets that new_secret draws: 64 lowercase hex digits.
constexpr std::string_view kSecret = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

std::string message(std::string_view secret, std::string_view command = "app.version") {
  return R"({"secret":")" + std::string(secret) + R"(","command":")" + std::string(command) +
         R"(","args":{"label":"main"}})";
}

TEST(BridgeGate, AdmitsThePagesWithTheSecret) {
  BridgeGate gate{std::string(kSecret)};
  for (std::string_view address : {"app://localhost", "app://localhost/", "app://localhost/widget?x=1"}) {
    auto admitted = gate.admit(address, message(kSecret));
    ASSERT_TRUE(std::holds_alternative<BridgeCall>(admitted)) << address;
    EXPECT_EQ(std::get<BridgeCall>(admitted).command, "app.version");
    EXPECT_EQ(boost::json::serialize(std::get<BridgeCall>(admitted).args), R"({"label":"main"})");
  }
}

TEST(BridgeGate, RefusesWhatDoesNotComeFromThePagesWithTheSecret) {
  BridgeGate gate{std::string(kSecret)};
  struct Case {
    std::string_view address;
    std::string text;
  };
  // Differs from the secret only in its last digit.
  std::string near_miss(kSecret);
  near_miss.back() = '0';
  const Case cases[] = {
      // A frame or document the script was not injected into: no secret, or a guess.
      {"app://localhost/", R"({"command":"store.load","args":{"path":"auth.json"}})"},
      {"app://localhost/", message("")},
      {"app://localhost/", message(near_miss)},
      {"app://localhost/", message(std::string(kSecret) + "00")},
      {"app://localhost/", message(kSecret.substr(0, 32))},
      {"app://localhost/", R"({"secret":42,"command":"app.version"})"},
      // The secret on a foreign page (the window navigated away): refused all the same.
      {"https://example.org/", message(kSecret)},
      {"app://localhost.example.org/", message(kSecret)},
      {"app://localhostx/", message(kSecret)},
      {"http://localhost/", message(kSecret)},
      {"", message(kSecret)},
  };
  for (const auto& c : cases) {
    auto admitted = gate.admit(c.address, c.text);
    ASSERT_TRUE(std::holds_alternative<std::string>(admitted)) << c.address << " " << c.text;
    EXPECT_EQ(std::get<std::string>(admitted), BridgeGate::kRefused) << c.address << " " << c.text;
  }
}

TEST(BridgeGate, MalformedMessagesOfThePagesAreInvalid) {
  BridgeGate gate{std::string(kSecret)};
  // These come from the right page yet are answered invalid rather than refused, even the ones
  // carrying no secret, so parsing is judged before the secret.
  for (std::string text : {std::string("not json"), std::string("[1]"), std::string(""),
                           R"({"secret":")" + std::string(kSecret) + R"("})",
                           R"({"secret":")" + std::string(kSecret) + R"(","command":7})"}) {
    auto admitted = gate.admit("app://localhost/", text);
    ASSERT_TRUE(std::holds_alternative<std::string>(admitted)) << text;
    EXPECT_EQ(std::get<std::string>(admitted), BridgeGate::kInvalid) << text;
  }
}

TEST(BridgeGate, AnEmptySecretAdmitsNothing) {
  // Even a message carrying the same empty secret is turned away.
  BridgeGate gate{""};
  EXPECT_TRUE(std::holds_alternative<std::string>(gate.admit("app://localhost/", message(""))));
}

TEST(BridgeGate, EachRunDrawsAFreshSecret) {
  std::set<std::string> drawn;
  for (int i = 0; i < 8; ++i) {
    std::string secret = BridgeGate::new_secret();
    EXPECT_EQ(secret.size(), 64u);
    EXPECT_EQ(secret.find_first_not_of("0123456789abcdef"), std::string::npos);
    drawn.insert(secret);
  }
  EXPECT_EQ(drawn.size(), 8u);
}

TEST(BridgeGate, TheScriptOfEachWindowCarriesItsLabelAndTheRunsSecret) {
  std::string script = bridge_script_for(
      "const init = __CHRONAVEL_INIT__;\nconst secret = __CHRONAVEL_SECRET__;",
      R"({"app":{"name":"Chronavel"},"windowLabel":"__WINDOW_LABEL__"})", "widget", kSecret);
  // The init JSON goes in as a literal object with its label placeholder filled, while the secret
  // goes in as a quoted string.
  EXPECT_EQ(script,
            "const init = {\"app\":{\"name\":\"Chronavel\"},\"windowLabel\":\"widget\"};\n"
            "const secret = \"" +
                std::string(kSecret) + "\";");
}

}  // namespace
}  // namespace chronavel::shell
