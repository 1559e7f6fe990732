/*
 * Tests parse_runtime_config, which reads the argument list plus a lookup for environment
 * variables and returns either a RuntimeConfig or a ConfigExit carrying text and an exit status.
 * The parse helper backs the lookup with a map, so each test decides exactly which variables
 * exist.
 */
#include "core/runtime_config.hpp"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace chronavel::shell {
namespace {

std::variant<RuntimeConfig, ConfigExit> parse(std::vector<std::string_view> args,
                                              std::map<std::string, std::string, std::less<>> env = {}) {
  // Unset names give nullopt; std::less<> lets find take the string_view without building a
  // std::string.
  return parse_runtime_config(args, [&](std::string_view name) -> std::optional<std::string> {
    auto it = env.find(name);
    return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
  });
}

// The service address comes from --api-base first, then CHRONAVEL_API_BASE, then the local
// default.
TEST(RuntimeConfig, ServiceAddressFromOptionThenEnvironmentThenDefault) {
  EXPECT_EQ(std::get<RuntimeConfig>(parse({})).api_base, "http://127.0.0.1:8787");
  // A trailing slash on the environment value is stripped before it is stored.
  EXPECT_EQ(std::get<RuntimeConfig>(parse({}, {{"CHRONAVEL_API_BASE", "https://t.example.org/"}})).api_base,
            "https://t.example.org");
  EXPECT_EQ(std::get<RuntimeConfig>(parse({"--api-base", "http://127.0.0.1:9000"},
                                          {{"CHRONAVEL_API_BASE", "https://t.example.org"}}))
                .api_base,
            "http://127.0.0.1:9000");
  // The --name=value form is accepted as well as a separate value, and options can be combined.
  EXPECT_EQ(std::get<RuntimeConfig>(parse({"--api-base=http://h:1", "--clarity-id", "abc"})).clarity_id,
            "abc");
}

// start_hidden is false unless --hidden is given, and it combines with other options; --help ends
// parsing with text that lists --hidden.
TEST(RuntimeConfig, HiddenStartsInTheTrayOnly) {
  EXPECT_FALSE(std::get<RuntimeConfig>(parse({})).start_hidden);
  EXPECT_TRUE(
      std::get<RuntimeConfig>(parse({"--hidden", "--api-base", "http://127.0.0.1:9000"})).start_hidden);
  EXPECT_NE(std::get<ConfigExit>(parse({"--help"})).text.find("--hidden"), std::string::npos);
}

TEST(RuntimeConfig, BadInputEndsWithAClearMessage) {
  // A non-http scheme, an option missing its value, an unknown option, a URL containing a space,
  // and clarity ids holding markup or a URL must each end in status 2. The message must begin with
  // the program name.
  for (std::vector<std::string_view> args :
       std::vector<std::vector<std::string_view>>{{"--api-base", "ftp://x"},
                                                  {"--api-base"},
                                                  {"--frobnicate"},
                                                  {"--api-base", "http://a b"},
                                                  {"--clarity-id", "x\"/><script>"},
                                                  {"--clarity-id=https://evil.example/a"}}) {
    auto result = parse(args);
    ASSERT_TRUE(std::holds_alternative<ConfigExit>(result));
    EXPECT_EQ(std::get<ConfigExit>(result).status, 2);
    EXPECT_TRUE(std::get<ConfigExit>(result).text.starts_with("chronavel: "));
  }
  // --version also ends parsing, with the exact version line as its text.
  EXPECT_EQ(std::get<ConfigExit>(parse({"--version"})).text, "Chronavel 0.1.7\n");
}

}  // namespace
}  // namespace chronavel::shell
