#pragma once
#include "app/service.hpp"
#include "http/router.hpp"

namespace chronavel::goals {

void register_routes(http::Router& router, Service& svc);

}  // namespace chronavel::goals
