#pragma once
#include <optional>
#include <string>
#include <vector>

#include <soci/soci.h>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "core/clock.hpp"

namespace chronavel::goals {

// The dashboard's figures at `now` for the local today, week and month of `time_zone`: of one
// member, or of every member when `member` is empty, and of the projects of `client_ids` when
// any are given; goals are always `user_id`'s own.
boost::json::object summary_of(soci::session& s, const std::string& workspace_id,
                               const std::optional<std::string>& member, const std::string& user_id,
                               const std::string& time_zone, Millis now,
                               const std::vector<std::string>& client_ids = {});
// A user's active goals with the seconds counted so far in each one's current period.
boost::json::array progress_of(soci::session& s, const std::string& workspace_id, const std::string& user_id,
                               const std::string& time_zone, Millis now);

}  // namespace chronavel::goals
