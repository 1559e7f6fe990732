#include "admin/routes.hpp"

#include <boost/json.hpp>

#include "admin/feature_flags.hpp"
#include "admin/handlers.hpp"
#include "app/pipeline.hpp"
#include "workspaces/access.hpp"

namespace chronavel::admin {

namespace {

http::Response handle_flags(Context& c) {
  return c.tx([&](soci::session& s) {
    auto caller = c.caller();
    boost::json::object out;
    for (const auto& [key, value] : flags_for(s, caller.user.id, caller.access.workspace_id))
      out[key] = value;
    return http::Response::json(std::move(out));
  });
}

}  // namespace

void register_routes(http::Router& router, Service& svc) {
  using enum Who;
  constexpr auto none = WorkspaceFrom::none;
  for (const auto& rule : std::initializer_list<RouteRule>{
           {{"GET", "/api/feature-flags", member, WorkspaceFrom::header, Tx::read}, handle_flags},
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
       })
    add_route(router, svc, rule);
}

}  // namespace chronavel::admin
