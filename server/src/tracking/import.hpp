#pragma once
#include <vector>

#include "pipeline/pipeline.hpp"
#include "tracking/state.hpp"

namespace chronavel::tracking {
// POST /api/time-entries/import: many finished entries in one transaction.
std::vector<RouteRule> import_routes(State& state);
}  // namespace chronavel::tracking
