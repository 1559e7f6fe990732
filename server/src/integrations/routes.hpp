#pragma once
#include <string>
#include <vector>

#include <soci/soci.h>

#include "integrations/state.hpp"
#include "pipeline/pipeline.hpp"
#include "tracking/state.hpp"

namespace chronavel::integrations {

std::vector<RouteRule> routes(State& state);
// Sends the time of finished entries of one workspace to every linked tracker of it that
// receives time and has not had it yet, after the answer, on the outside-call queue (never on a
// database thread nor in a transaction). Each link is claimed when its push starts, so of
// requests racing for one entry only one pushes a given link; a failed push leaves the link for
// the next save. False when the queue is full: the links then wait for the next save.
bool queue_pushes(State& state, const std::string& workspace_id, std::vector<std::string> entry_ids,
                  const std::string& time_zone);
// The workspace's connections as the links of time entries see them.
std::vector<tracking::LinkTarget> link_targets(soci::session& s, const std::string& workspace_id);

}  // namespace chronavel::integrations
