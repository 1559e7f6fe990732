#pragma once

#include <string_view>

namespace chronavel::shell {

enum class GrantCheck {
  kGranted,
  kRefused,  // an operation of a known service that the window may not call
  kUnknown,  // not an operation of any service
};

// The operations granted to the pages of one window. Both windows get the same set.
GrantCheck check_grant(std::string_view window_label, std::string_view operation);

}  // namespace chronavel::shell
