#pragma once
#include <vector>

#include "pipeline/pipeline.hpp"
#include "workspaces/state.hpp"

namespace chronavel::workspaces {

// Role changes and removal of members (owners only).
std::vector<RouteRule> member_routes(State& state);
// Invitations by e-mail: sent by owners and admins, opened from the link, accepted or declined.
std::vector<RouteRule> invitation_routes(State& state);
// The team overview: everyone's time today, this week and this month, and who is tracking now.
std::vector<RouteRule> dashboard_routes(State& state);

}  // namespace chronavel::workspaces
