#pragma once
#include <vector>

#include <soci/soci.h>

#include "pipeline/change.hpp"
#include "pipeline/pipeline.hpp"

namespace chronavel::audit {

// The log's one route: it only reads. Nothing changes or deletes an event.
std::vector<RouteRule> routes();

// Subscribes the log to the changes the areas announce, written on the change's transaction.
void record_changes(EventBus& events);

}  // namespace chronavel::audit
