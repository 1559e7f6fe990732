#pragma once
#include <string>
#include <vector>

#include <soci/soci.h>

#include "pipeline/pipeline.hpp"
#include "tracking/state.hpp"

namespace chronavel::periods {

// What of a person's entries in a workspace is closed at `now`: the workspace's lock date and
// the weeks they submitted or had approved.
tracking::PeriodLock closed_periods(soci::session& s, const std::string& workspace_id,
                                    const std::string& user_id, Millis now);

std::vector<RouteRule> routes();

}  // namespace chronavel::periods
