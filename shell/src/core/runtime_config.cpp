/*
 * Turns the command line and two environment variables into a RuntimeConfig, or into a ConfigExit
 * holding an exit status and the text to print. Environment values are read first and options
 * overwrite them, so an option beats the environment and a repeated option keeps its last value.
 * After the loop the analytics id is checked, trailing slashes are stripped from the service
 * address and the address is checked. Help and version exit with status 0; every bad input exits
 * with 2.
 */
#include "core/runtime_config.hpp"

#include <algorithm>
#include <cctype>

#include "core/app_identity.hpp"
#include "core/content_security.hpp"

namespace chronavel::shell {
namespace {

constexpr std::string_view kUsage =
    "Usage: chronavel [--api-base URL] [--clarity-id ID] [--hidden]\n"
    "  --api-base URL    the service the pages talk to (default http://127.0.0.1:8787,\n"
    "                    or CHRONAVEL_API_BASE)\n"
    "  --clarity-id ID   session-analytics project (default none, or CHRONAVEL_CLARITY_ID)\n"
    "  --hidden          start in the tray, without showing the main window\n"
    "  --version         print the version\n";

}  // namespace

std::variant<RuntimeConfig, ConfigExit> parse_runtime_config(std::span<const std::string_view> args,
                                                             const EnvLookup& env) {
  RuntimeConfig config;
  // An empty CHRONAVEL_API_BASE is ignored and the default stays, while an empty
  // CHRONAVEL_CLARITY_ID is taken as given, which means no analytics id.
  if (auto base = env("CHRONAVEL_API_BASE"); base && !base->empty()) config.api_base = *base;
  if (auto id = env("CHRONAVEL_CLARITY_ID")) config.clarity_id = *id;

  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    // Accepts both "--opt=value" and "--opt value". In the second form it advances i past the
    // value, so the loop does not read the value as an option. A bare option at the end of args
    // yields nothing, which the caller reports as an error.
    auto value_of = [&](std::string_view option) -> std::optional<std::string> {
      if (arg.starts_with(std::string(option) + "=")) return std::string(arg.substr(option.size() + 1));
      if (arg == option && i + 1 < args.size()) return std::string(args[++i]);
      return std::nullopt;
    };
    if (arg == "--help" || arg == "-h") return ConfigExit{0, std::string(kUsage)};
    if (arg == "--version") {
      return ConfigExit{
          0, std::string(kAppIdentity.product_name) + " " + std::string(kAppIdentity.version) + "\n"};
    }
    if (arg == "--automation") {
      config.automation = true;
    } else if (arg == "--hidden") {
      config.start_hidden = true;
    } else if (arg.starts_with("--api-base")) {
      auto value = value_of("--api-base");
      if (!value) return ConfigExit{2, "chronavel: --api-base needs a URL\n" + std::string(kUsage)};
      config.api_base = *value;
    } else if (arg.starts_with("--clarity-id")) {
      auto value = value_of("--clarity-id");
      if (!value) return ConfigExit{2, "chronavel: --clarity-id needs a value\n" + std::string(kUsage)};
      config.clarity_id = *value;
    } else {
      return ConfigExit{2, "chronavel: unknown option " + std::string(arg) + "\n" + std::string(kUsage)};
    }
  }
  // The id becomes part of a script address in the pages: letters and digits only.
  if (config.clarity_id.size() > 64 ||
      !std::ranges::all_of(config.clarity_id, [](unsigned char c) { return std::isalnum(c) != 0; })) {
    // An empty id passes all_of, so "no analytics" stays valid. An id over 64 characters is
    // refused here even if it is alphanumeric.
    return ConfigExit{2, "chronavel: the analytics id must be letters and digits only, not \"" +
                             config.clarity_id + "\"\n"};
  }
  while (config.api_base.ends_with('/')) config.api_base.pop_back();
  if (!http_origin(config.api_base)) {
    return ConfigExit{
        2, "chronavel: the service address must be an http or https URL, not \"" + config.api_base + "\"\n"};
  }
  // Reached only when every argument was consumed and both checks passed.
  return config;
}

}  // namespace chronavel::shell
