/*
 * Builds the admin route table and answers GET /api/feature-flags with every registry flag
 * evaluated for the signed-in user and a workspace. Each rule pairs method, path, required caller,
 * workspace source, transaction kind and an optional body limit with its handler. Only the
 * bug-report POST sets a body limit, kBugReportBodyLimit.
 */
#include "admin/routes.hpp"

#include <boost/json.hpp>

#include "access/workspace_access.hpp"
#include "admin/feature_flags.hpp"
#include "admin/handlers.hpp"
#include "core/errors.hpp"
#include "pipeline/pipeline.hpp"

namespace chronavel::admin {

namespace {

http::Response handle_flags(Context& c) {
  return c.tx([&](soci::session& s) {
    // Flags must not fail on a stale X-Workspace-Id (a workspace left or deleted): the named
    // workspace's overrides apply while the user belongs to it, else the personal workspace's.
    const auto& user = c.user;
    workspaces::Access access;
    // The first try uses the request as sent. On HttpError, resolve runs again without
    // X-Workspace-Id, and an error from that second call is not caught.
    try {
      access = workspaces::resolve(s, user, c.request);
    } catch (const HttpError&) {
      http::Request without_header = c.request;
      without_header.headers.erase("X-Workspace-Id");
      access = workspaces::resolve(s, user, without_header);
    }
    boost::json::object out;
    // The resolved workspace id chooses which workspace overrides flags_for joins.
    for (const auto& [key, value] : flags_for(s, user.id, access.workspace_id)) out[key] = value;
    return http::Response::json(std::move(out));
  });
}

}  // namespace

std::vector<RouteRule> routes() {
  using enum Who;
  constexpr auto none = WorkspaceFrom::none;
  std::vector<RouteRule> rules{
      {{"GET", "/api/feature-flags", signed_in, none, Tx::read}, handle_flags},
      {{"GET", "/api/admin/feature-flags", administrator, none, Tx::read}, handle_list_flags},
      {{"PUT", "/api/admin/feature-flags/:id", administrator, none, Tx::write}, handle_update_flag},
      {{"GET", "/api/admin/feature-flags/:id/overrides", administrator, none, Tx::read},
       handle_list_overrides},
      {{"POST", "/api/admin/feature-flags/:id/overrides", administrator, none, Tx::write},
       handle_add_override},
      {{"DELETE", "/api/admin/feature-flags/:id/overrides/:overrideId", administrator, none, Tx::write},
       handle_remove_override},
      {{"GET", "/api/admin/bug-reports", administrator, none, Tx::read}, handle_list_bug_reports},
      {{"POST", "/api/bug-reports", signed_in, none, Tx::write, kBugReportBodyLimit},
       handle_submit_bug_report},
  };
  return rules;
}

}  // namespace chronavel::admin
