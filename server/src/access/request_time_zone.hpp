#pragma once
#include <string>

#include "http/message.hpp"

namespace chronavel::account {

// The request's X-Time-Zone when it names a zone the service knows, else "UTC": the zone of
// what a request creates, where no remembered zone of the person applies.
std::string request_time_zone(const http::Request& request);

}  // namespace chronavel::account
