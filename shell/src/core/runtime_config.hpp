#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace chronavel::shell {

inline constexpr std::string_view kDefaultApiBase = "http://127.0.0.1:8787";

// What the shell is told at start: the pages' runtime configuration and how to run.
struct RuntimeConfig {
  std::string api_base = std::string(kDefaultApiBase);
  std::string clarity_id;
  bool automation = false;    // driven by a WebDriver client
  bool start_hidden = false;  // only the tray at start (started at login)
};

struct ConfigExit {
  int status;
  std::string text;  // printed before exiting: help, version or the error
};

using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// Options override the environment (CHRONAVEL_API_BASE, CHRONAVEL_CLARITY_ID).
std::variant<RuntimeConfig, ConfigExit> parse_runtime_config(std::span<const std::string_view> args,
                                                             const EnvLookup& env);

}  // namespace chronavel::shell
