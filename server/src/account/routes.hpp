#pragma once
#include "app/service.hpp"
#include "http/router.hpp"

namespace chronavel::account {
void register_routes(http::Router& router, Service& service);
}
