/*
 * Gathers the route rules of projects, tags, rates, stats and clients into one list, in that
 * order, by appending each group's rules.
 */
#include "catalog/routes.hpp"

namespace chronavel::catalog {

std::vector<RouteRule> project_routes();
std::vector<RouteRule> tag_routes();
std::vector<RouteRule> rate_routes();
std::vector<RouteRule> stats_routes();
std::vector<RouteRule> client_routes();

std::vector<RouteRule> routes() {
  std::vector<RouteRule> rules = project_routes();
  append(rules, tag_routes());
  append(rules, rate_routes());
  append(rules, stats_routes());
  append(rules, client_routes());
  return rules;
}

}  // namespace chronavel::catalog
