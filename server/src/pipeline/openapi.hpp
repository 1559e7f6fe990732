#pragma once
#include <string>
#include <vector>

#include <boost/json/object.hpp>

#include "pipeline/route_rule.hpp"

namespace chronavel {

// The OpenAPI 3.1 document of the interface: paths, methods, who may call each operation and
// where its workspace comes from are read from the route table itself; summaries, bodies and
// answers come from the descriptions compiled in (server/api/operations.json).
boost::json::object openapi_document(const std::vector<RouteInfo>& routes);

// Where the route table and the descriptions disagree: routes without a description and
// descriptions of no route, as "METHOD /path". Both empty when they agree.
struct ApiDrift {
  std::vector<std::string> undocumented;
  std::vector<std::string> unknown;
};
ApiDrift api_drift(const std::vector<RouteInfo>& routes);

}  // namespace chronavel
