/*
 * Exposes the route table of the goals, streak and summary endpoints.
 */
#pragma once
#include <vector>

#include "pipeline/pipeline.hpp"

namespace chronavel::goals {
std::vector<RouteRule> routes();
}
