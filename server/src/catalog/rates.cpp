// Hourly rates: the workspace's default, each project's, and each tag's within a project.
#include <boost/json.hpp>

#include "access/authentication.hpp"
#include "access/workspace_access.hpp"
#include "catalog/events.hpp"
#include "catalog/rate_store.hpp"
#include "catalog/routes.hpp"
#include "catalog/store.hpp"
#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "core/errors.hpp"
#include "core/json_body.hpp"
#include "core/local_time.hpp"
#include "pipeline/pipeline.hpp"
#include "reports/earnings.hpp"

namespace chronavel::catalog {

namespace json = boost::json;
using http::PathParams;
using http::Request;
using http::Response;

namespace {

// tagId appears only at tag level, where list_rates filled it.
json::object to_json(const Rate& r, Level level) {
  json::object o{{"id", r.id}, {"rate", r.rate}, {"effectiveFrom", r.effective_from}};
  if (level == Level::tag) o["tagId"] = r.tag_id;
  return o;
}

// Checks run in this order, so a body lacking both rate and effectiveFrom is refused for rate.
// rate counts minor units per hour, from 0 to reports::kMaxRate inclusive.
Rate read_rate(const JsonBody& body, Level level) {
  Rate r;
  auto rate = body.optional_int("rate");
  if (!rate) bad_request("rate is required: a whole number of minor units per hour.");
  if (*rate < 0) bad_request("rate must not be negative.");
  if (*rate > reports::kMaxRate) bad_request("rate is too large.");
  r.rate = *rate;
  r.effective_from = body.required_string("effectiveFrom");
  // This is a calendar check, not only a shape check. The year bounds keep every stored day at
  // four-digit years, which keeps the text order used by list_rates equal to date order.
  auto day = parse_day_key(r.effective_from);
  if (!day) bad_request("effectiveFrom must be a calendar date written YYYY-MM-DD.");
  if (day->year() < date::year{1970} || day->year() >= date::year{2200})
    bad_request("effectiveFrom must lie between 1970-01-01 and 2199-12-31.");
  // Whether the tag belongs to the workspace is checked by handle_create, not here.
  if (level == Level::tag) r.tag_id = body.required_string("tagId");
  return r;
}

// The workspace named in the path, with the caller's role there (resolved by the route).
workspaces::Access workspace_in_path(Context& c, soci::session&) {
  // Nothing to check: routes with WorkspaceFrom::path have already resolved the caller's role in
  // the path's workspace into c.access.
  return c.access;
}

// A project named in the path must belong to the caller's active workspace.
workspaces::Access project_in_path(Context& c, soci::session& s) {
  const auto& params = c.params;
  auto caller = c.caller();
  // A project id of another workspace gets the same 404 as an unknown one.
  if (!named_exists(s, Named::project, caller.access.workspace_id, params.at("id")))
    not_found("Project not found.");
  return caller.access;
}

// At workspace level ":id" is the workspace, otherwise it is the project. Either way it is the
// owner passed to list_rates.
template <Level level>
Response handle_list(Context& c) {
  const auto& params = c.params;
  return c.tx([&](soci::session& s) {
    // Called only for their refusal; the access they return is not needed here.
    if constexpr (level == Level::workspace)
      workspace_in_path(c, s);
    else
      project_in_path(c, s);
    json::array out;
    for (const auto& rate : list_rates(s, level, params.at("id"))) out.push_back(to_json(rate, level));
    return Response::json(std::move(out));
  });
}

// workspace_id is copied out of the transaction callback so the announcement and the change record
// can use it after c.tx returns.
template <Level level>
Response handle_create(Context& c) {
  const auto& params = c.params;
  const auto& body = c.json();
  std::string workspace_id;
  auto created = c.tx([&](soci::session& s) {
    auto access = level == Level::workspace ? workspace_in_path(c, s) : project_in_path(c, s);
    workspace_id = access.workspace_id;
    auto rate = read_rate(body, level);
    if constexpr (level == Level::tag) {
      // Only a tag of the same workspace may get a rate. Since the tag is named in the body, a
      // stranger's tag is a 400, not a 404.
      if (!named_exists(s, Named::tag, access.workspace_id, rate.tag_id))
        bad_request("tagId must name a tag of this workspace.");
    }
    save_rate(s, level, params.at("id"), rate);
    return rate;
  });
  // Sent only after c.tx has returned the stored rate.
  c.announce(RatesChanged{workspace_id});
  auto answer = to_json(created, level);
  // A creation record: no before state, and the answer as the after state.
  c.changed({workspace_id, "rate.created", "rate", created.id, nullptr, answer});
  return Response::json(std::move(answer), 201);
}

template <Level level>
Response handle_delete(Context& c) {
  const auto& params = c.params;
  std::string workspace_id;
  c.tx([&](soci::session& s) {
    auto access = level == Level::workspace ? workspace_in_path(c, s) : project_in_path(c, s);
    workspace_id = access.workspace_id;
    // The rate's JSON before deletion, found by scanning the owner's rates. It stays null when the
    // id is not among them, and delete_rate then finds nothing, so the request is refused.
    json::value before;
    for (const auto& rate : list_rates(s, level, params.at("id")))
      if (rate.id == params.at("rateId")) before = to_json(rate, level);
    // delete_rate also matches the owner, so a rate id of another owner is "not found".
    if (!delete_rate(s, level, params.at("id"), params.at("rateId"))) not_found("Rate not found.");
    c.changed({access.workspace_id, "rate.deleted", "rate", params.at("rateId"), std::move(before), nullptr});
  });
  c.announce(RatesChanged{workspace_id});
  return Response::json(json::object{{"ok", true}});
}

}  // namespace

// Workspace rate routes take the workspace from the path. Project and tag rate routes use the
// header's active workspace, with ":id" naming the project. The singular "/rate" serves the
// project's own rates and the plural "/rates" its tag rates.
std::vector<RouteRule> rate_routes() {
  using enum Who;
  constexpr auto header = WorkspaceFrom::header, path = WorkspaceFrom::path;
  std::vector<RouteRule> rules{
      {{"GET", "/api/workspaces/:id/rates", member, path, Tx::read}, handle_list<Level::workspace>},
      {{"POST", "/api/workspaces/:id/rates", editor, path, Tx::write}, handle_create<Level::workspace>},
      {{"DELETE", "/api/workspaces/:id/rates/:rateId", editor, path, Tx::write},
       handle_delete<Level::workspace>},
      // ":id" is a project of the active workspace here.
      {{"GET", "/api/projects/:id/rate", member, header, Tx::read}, handle_list<Level::project>},
      {{"POST", "/api/projects/:id/rate", editor, header, Tx::write}, handle_create<Level::project>},
      {{"DELETE", "/api/projects/:id/rate/:rateId", editor, header, Tx::write},
       handle_delete<Level::project>},
      {{"GET", "/api/projects/:id/rates", member, header, Tx::read}, handle_list<Level::tag>},
      {{"POST", "/api/projects/:id/rates", editor, header, Tx::write}, handle_create<Level::tag>},
      {{"DELETE", "/api/projects/:id/rates/:rateId", editor, header, Tx::write}, handle_delete<Level::tag>},
  };
  return rules;
}

}  // namespace chronavel::catalog
