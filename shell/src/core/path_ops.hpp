#pragma once

#include "core/outcome.hpp"

#include <boost/json/object.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace chronavel::shell {

// Where a well-known folder ("home", "download", "appData", ...) is, or nothing.
using DirectoryLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The pages' path helpers: `op` is the part after "path.".
Outcome path_operation(std::string_view op, const boost::json::object& args,
                       const DirectoryLookup& directories);

}  // namespace chronavel::shell
