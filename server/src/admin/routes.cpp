#include "admin/routes.hpp"

#include <boost/json.hpp>

#include "admin/feature_flags.hpp"
#include "core/errors.hpp"
#include "workspaces/access.hpp"

namespace chronavel::admin {

namespace {

http::Response handle_flags(Service& svc, const http::Request& req, const http::PathParams&) {
  return svc.db.read([&](soci::session& s) {
    // Flags must not fail on a stale X-Workspace-Id (a workspace left or deleted): the named
    // workspace's overrides apply while the user belongs to it, else the personal workspace's.
    auto user = account::authenticate(svc, s, req);
    workspaces::Access access;
    try {
      access = workspaces::resolve(s, user, req);
    } catch (const HttpError&) {
      http::Request without_header = req;
      without_header.headers.erase("X-Workspace-Id");
      access = workspaces::resolve(s, user, without_header);
    }
    boost::json::object out;
    for (const auto& [key, value] : flags_for(s, user.id, access.workspace_id)) out[key] = value;
    return http::Response::json(std::move(out));
  });
}

}  // namespace

void register_routes(http::Router& router, Service& svc) {
  router.add("GET", "/api/feature-flags", bind(svc, handle_flags));
}

}  // namespace chronavel::admin
