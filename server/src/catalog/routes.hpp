#pragma once
#include <vector>

#include <boost/json/object.hpp>

#include "catalog/store.hpp"
#include "pipeline/pipeline.hpp"

namespace chronavel::catalog {
std::vector<RouteRule> routes();
// A project as the interface answers it.
boost::json::object project_json(const NamedItem& project);
}  // namespace chronavel::catalog
