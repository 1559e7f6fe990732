#include "admin/routes.hpp"

#include <boost/json.hpp>

#include "admin/feature_flags.hpp"
#include "app/pipeline.hpp"
#include "workspaces/access.hpp"

namespace chronavel::admin {

namespace {

http::Response handle_flags(Context& c) {
  return c.tx([&](soci::session& s) {
    auto caller = c.caller();
    boost::json::object out;
    for (const auto& [key, value] : flags_for(s, caller.user.id, caller.access.workspace_id)) out[key] = value;
    return http::Response::json(std::move(out));
  });
}

}  // namespace

void register_routes(http::Router& router, Service& svc) {
  add_route(router, svc, {{"GET", "/api/feature-flags", Who::member, WorkspaceFrom::header, Tx::read}, handle_flags});
}

}  // namespace chronavel::admin
