#pragma once
#include <vector>

#include "pipeline/pipeline.hpp"

namespace chronavel::catalog {
std::vector<RouteRule> routes();
}
