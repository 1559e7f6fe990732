#include "catalog/routes.hpp"

namespace chronavel::catalog {

void register_project_routes(http::Router& router, Service& service);
void register_tag_routes(http::Router& router, Service& service);
void register_rate_routes(http::Router& router, Service& service);
void register_stats_routes(http::Router& router, Service& service);

void register_routes(http::Router& router, Service& service) {
  register_project_routes(router, service);
  register_tag_routes(router, service);
  register_rate_routes(router, service);
  register_stats_routes(router, service);
}

}  // namespace chronavel::catalog
