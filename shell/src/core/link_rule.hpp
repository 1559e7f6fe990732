#pragma once

#include <string_view>

namespace chronavel::shell {

// A click on a link that the page did not handle itself.
struct LinkClick {
  bool primary_button = true;
  bool meta = false;
  bool alt = false;
  bool ctrl = false;
  bool shift = false;
  bool target_blank = false;
  std::string_view url;
};

// True when the click goes to the system's default handler instead of the window.
bool opens_in_default_handler(const LinkClick& click);

// http, https, mailto and tel: the only schemes handed to the default handler.
bool is_external_scheme(std::string_view url);

}  // namespace chronavel::shell
