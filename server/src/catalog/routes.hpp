#pragma once
#include "app/service.hpp"
#include "http/router.hpp"

namespace chronavel::catalog {
void register_routes(http::Router& router, Service& service);
}
