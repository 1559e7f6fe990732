#pragma once
#include "app/service.hpp"
#include "http/router.hpp"

namespace chronavel::reports {
void register_routes(http::Router& router, Service& service);
}
