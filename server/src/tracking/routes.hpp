#pragma once
#include <string>

#include <soci/soci.h>

#include "account/authentication.hpp"
#include "app/service.hpp"
#include "http/router.hpp"
#include "tracking/time_entry.hpp"

namespace chronavel::tracking {
// An entry the caller may change: their own, in a workspace where they may still track.
TimeEntry own_entry(soci::session& s, const account::CurrentUser& user, const std::string& id);
void register_routes(http::Router& router, Service& service);
}
