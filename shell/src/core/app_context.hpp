#pragma once

#include "core/page_table.hpp"
#include "core/runtime_config.hpp"
#include "core/window_table.hpp"

#include <optional>
#include <span>
#include <string>

namespace chronavel::shell {

// Everything the windows are built from: fixed at build time, plus the runtime configuration.
struct AppContext {
  RuntimeConfig config;
  std::span<const WindowConfig> windows;
  PageTable pages;
  std::string content_security_policy;
  std::string service_origin;
};

// Fails with a sentence when the compiled-in pages are unusable.
std::variant<AppContext, std::string> build_app_context(RuntimeConfig config,
                                                        std::span<const PageEntry> pages,
                                                        std::span<const std::string_view> script_hashes);

}  // namespace chronavel::shell
