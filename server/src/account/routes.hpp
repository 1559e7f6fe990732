#pragma once
#include "app/service.hpp"
#include "http/router.hpp"

namespace chronavel::account {
void register_routes(http::Router& router, Service& service);
// Counts one attempt of `action` (login, forgot, invitation, …) per client address and, when
// given, per e-mail address; 429 once either has used up its minute (--auth-rate-limit).
void limit_attempts(Service& service, const std::string& action, const http::Request& request,
                    const std::string& email);
}
