#pragma once
#include <string>
#include <vector>

#include "pipeline/pipeline.hpp"

namespace chronavel::calendar {
// The person's secret calendar address (made, shown, revoked) and the calendar it serves.
// `public_url` is the base of the addresses handed out.
std::vector<RouteRule> feed_routes(std::string public_url);
}  // namespace chronavel::calendar
