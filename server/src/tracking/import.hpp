#pragma once
#include "app/service.hpp"
#include "http/router.hpp"

namespace chronavel::tracking {
// POST /api/time-entries/import: many finished entries in one transaction.
void register_import_routes(http::Router& router, Service& service);
}  // namespace chronavel::tracking
