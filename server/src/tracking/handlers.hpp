#pragma once
#include "pipeline/pipeline.hpp"
#include "tracking/state.hpp"

namespace chronavel::tracking {

// The timer: the running entry, start and stop.
http::Response handle_current(Context& c);
http::Response handle_start(State& svc, Context& c);
http::Response handle_stop(State& svc, Context& c);

// Read-only views of a user's entries: day totals and suggestions.
http::Response handle_daily_totals(Context& c);
http::Response handle_suggestions(Context& c);

}  // namespace chronavel::tracking
