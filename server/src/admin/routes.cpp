#include "admin/routes.hpp"

#include <boost/json.hpp>

#include "admin/feature_flags.hpp"
#include "workspaces/access.hpp"

namespace chronavel::admin {

namespace {

http::Response handle_flags(Service& svc, const http::Request& req, const http::PathParams&) {
  return svc.db.read([&](soci::session& s) {
    auto caller = workspaces::identify(svc, s, req);
    boost::json::object out;
    for (const auto& [key, value] : flags_for(s, caller.user.id, caller.access.workspace_id)) out[key] = value;
    return http::Response::json(std::move(out));
  });
}

}  // namespace

void register_routes(http::Router& router, Service& svc) {
  router.add("GET", "/api/feature-flags", bind(svc, handle_flags));
}

}  // namespace chronavel::admin
