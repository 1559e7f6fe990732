#pragma once

#include "core/desktop_services.hpp"

#include <filesystem>

namespace chronavel::shell::gtk {

// The desktop's default handlers (xdg-open and friends through GIO), and the file manager over D-Bus.
class DesktopOpener final : public Opener {
 public:
  std::optional<std::string> open_url(std::string_view url) override;
  std::optional<std::string> reveal_item_in_dir(std::string_view path) override;
};

OsInfo read_os_info();

// The folders the pages may ask for by name ("home", "download", "appData", ...).
std::optional<std::string> well_known_directory(std::string_view name, const std::filesystem::path& app_data);

}  // namespace chronavel::shell::gtk
