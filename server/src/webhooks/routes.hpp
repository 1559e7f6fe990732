#pragma once
#include <vector>

#include "pipeline/pipeline.hpp"
#include "webhooks/state.hpp"

namespace chronavel::webhooks {

std::vector<RouteRule> routes(State& state);

// Every hook that listens to what the areas commit gets an outbox row in the change's own
// transaction; the sender is woken once the change is committed.
void subscribe(EventBus& events, State& state);

}  // namespace chronavel::webhooks
