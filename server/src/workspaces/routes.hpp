/*
 * Declares the workspace route table built from the shared State.
 */
#pragma once
#include <vector>

#include "pipeline/pipeline.hpp"
#include "workspaces/state.hpp"

namespace chronavel::workspaces {
std::vector<RouteRule> routes(State& state);
}
