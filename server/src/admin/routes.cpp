#include "admin/routes.hpp"

#include <boost/json.hpp>

#include "admin/feature_flags.hpp"
#include "app/pipeline.hpp"
#include "core/errors.hpp"
#include "workspaces/access.hpp"

namespace chronavel::admin {

namespace {

http::Response handle_flags(Context& c) {
  return c.tx([&](soci::session& s) {
    // Flags must not fail on a stale X-Workspace-Id (a workspace left or deleted): the named
    // workspace's overrides apply while the user belongs to it, else the personal workspace's.
    const auto& user = c.user;
    workspaces::Access access;
    try {
      access = workspaces::resolve(s, user, c.request);
    } catch (const HttpError&) {
      http::Request without_header = c.request;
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
  add_route(router, svc, {{"GET", "/api/feature-flags", Who::signed_in, WorkspaceFrom::none, Tx::read}, handle_flags});
}

}  // namespace chronavel::admin
