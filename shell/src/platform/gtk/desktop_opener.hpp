#pragma once

#include "core/desktop_services.hpp"

namespace chronavel::shell::gtk {

// The desktop's default handlers (xdg-open and friends through GIO), and the file manager over D-Bus.
class DesktopOpener final : public Opener {
 public:
  std::optional<std::string> open_url(std::string_view url) override;
  std::optional<std::string> reveal_item_in_dir(std::string_view path) override;
};

OsInfo read_os_info();

}  // namespace chronavel::shell::gtk
