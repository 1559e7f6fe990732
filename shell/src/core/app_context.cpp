/*
 * Checks the compiled-in pages and the service address, then assembles an AppContext whose content
 * security policy is built from the script hashes and that origin. Each failed check returns the
 * first problem as a sentence.
 */
#include "core/app_context.hpp"

#include "core/content_security.hpp"

namespace chronavel::shell {

std::variant<AppContext, std::string> build_app_context(RuntimeConfig config,
                                                        std::span<const PageEntry> pages,
                                                        std::span<const std::string_view> script_hashes) {
  PageTable table(pages);
  if (table.find("index.html") == nullptr) return std::string("the page table has no index.html");
  for (const auto& window : window_table()) {
    if (table.resolve(window.page) == nullptr) {
      return "the page " + std::string(window.page) + " of window " + std::string(window.label) +
             " is missing";
    }
  }
  auto origin = http_origin(config.api_base);
  if (!origin) return "the service address " + config.api_base + " is not an http or https URL";
  // The last argument is true only when a clarity_id is configured.
  std::string policy = content_security_policy(script_hashes, *origin, !config.clarity_id.empty());
  return AppContext{std::move(config), window_table(), table, std::move(policy), *origin};
}

}  // namespace chronavel::shell
