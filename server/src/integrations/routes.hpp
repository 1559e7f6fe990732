#pragma once
#include <string>
#include <vector>

#include <boost/json/array.hpp>
#include <soci/soci.h>

#include "app/service.hpp"
#include "http/router.hpp"

namespace chronavel::integrations {

void register_routes(http::Router& router, Service& service);

// Sends the time of finished entries of one workspace to every linked tracker of it that
// receives time and has not had it yet, after the answer, on the outside-call queue (never on a
// database thread nor in a transaction). Each link is claimed when its push starts, so of
// requests racing for one entry only one pushes a given link; a failed push leaves the link for
// the next save. False when the queue is full: the links then wait for the next save.
bool queue_pushes(Service& service, const std::string& workspace_id, std::vector<std::string> entry_ids,
                  const std::string& time_zone);

// What an entry's links wait for: {integrationId, instanceId} of each unpushed link to an
// enabled connection of the workspace that receives time. `links` as the entry's JSON has them.
boost::json::array pending_pushes(soci::session& s, const std::string& workspace_id, const boost::json::array& links);

}  // namespace chronavel::integrations
