/*
 * Declares the list of route rules the calendar hands to the request pipeline.
 */
#pragma once
#include <vector>

#include "pipeline/pipeline.hpp"

namespace chronavel::calendar {
std::vector<RouteRule> routes();
}
