/*
 * Declares the notification routes that the request pipeline registers.
 */
#pragma once
#include <vector>

#include "pipeline/pipeline.hpp"

namespace chronavel::notifications {
std::vector<RouteRule> routes();
}
