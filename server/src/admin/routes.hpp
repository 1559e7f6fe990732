/*
 * Declares the admin route table that routes.cpp builds.
 */
#pragma once
#include <vector>

#include "pipeline/pipeline.hpp"

namespace chronavel::admin {
std::vector<RouteRule> routes();
}
