#pragma once
#include <string>
#include <vector>

#include <soci/soci.h>

#include "access/authentication.hpp"
#include "pipeline/pipeline.hpp"
#include "tracking/state.hpp"
#include "tracking/time_entry.hpp"

namespace chronavel::tracking {
// An entry the caller may change: their own, in a workspace where they may still track.
TimeEntry own_entry(soci::session& s, const account::CurrentUser& user, const std::string& id);
std::vector<RouteRule> routes(State& state);
}  // namespace chronavel::tracking
