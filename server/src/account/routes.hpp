#pragma once
#include <string>
#include <vector>

#include "account/rate_limiter.hpp"
#include "account/state.hpp"
#include "http/message.hpp"
#include "pipeline/pipeline.hpp"

namespace chronavel::account {
std::vector<RouteRule> routes(State& state);
// Counts one attempt of `action` (login, forgot, invitation, …) per client address and, when
// given, per e-mail address on `limiter`; 429 once either has used up its minute (--auth-rate-limit).
void limit_attempts(RateLimiter& limiter, const std::string& action, const http::Request& request,
                    const std::string& email);
}  // namespace chronavel::account
