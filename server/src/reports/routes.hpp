/*
 * Declares the report routes, built over the shared reports State.
 */
#pragma once
#include <vector>

#include "pipeline/pipeline.hpp"
#include "reports/state.hpp"

namespace chronavel::reports {
std::vector<RouteRule> routes(State& state);
}
