/*
 * Answers whether one window may call one operation, using the operation table's service list and
 * grants.
 */
#include "core/grant_set.hpp"

#include "core/operation_table.hpp"

namespace chronavel::shell {

GrantCheck check_grant(std::string_view window_label, std::string_view operation) {
  auto dot = operation.find('.');
  if (dot == std::string_view::npos || dot + 1 == operation.size()) return GrantCheck::kUnknown;
  if (!is_known_service(operation.substr(0, dot))) return GrantCheck::kUnknown;
  // Labels other than these two are refused even for operations that are granted.
  if (window_label != "main" && window_label != "widget") return GrantCheck::kRefused;
  const Operation* known = find_operation(operation);
  // An unlisted name under a known service, such as "window.bogus", is refused rather than
  // unknown.
  return known != nullptr && known->grant == Grant::kGranted ? GrantCheck::kGranted : GrantCheck::kRefused;
}

}  // namespace chronavel::shell
