#pragma once
#include "app/service.hpp"
#include "http/router.hpp"

namespace chronavel::workspaces {
void register_routes(http::Router& router, Service& service);
}
