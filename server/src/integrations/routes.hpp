#pragma once
#include <string>

#include <boost/json/array.hpp>

#include "app/service.hpp"
#include "http/router.hpp"

namespace chronavel::integrations {

void register_routes(http::Router& router, Service& service);

// Pushes the time of a finished entry to every linked tracker of its workspace that receives time
// and has not had it yet. Runs after the entry is stored, outside any transaction. Each link is
// claimed first, so of requests racing for one entry only one pushes a given link; answers one
// result per push this call made ({integrationId, instanceId, ok, error}). Never throws for a
// tracker's fault; a failed push leaves the link for the next save.
boost::json::array push_entry_time(Service& service, const std::string& entry_id, const std::string& time_zone);

}  // namespace chronavel::integrations
