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
// `role` gets the caller's role in the entry's workspace.
TimeEntry own_entry(soci::session& s, const account::CurrentUser& user, const std::string& id,
                    workspaces::Role* role = nullptr);
std::vector<RouteRule> routes(State& state);
}  // namespace chronavel::tracking
