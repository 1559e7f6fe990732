#pragma once
#include <functional>
#include <iterator>
#include <optional>
#include <vector>

#include <soci/soci.h>

#include "access/authentication.hpp"
#include "access/workspace_access.hpp"
#include "core/clock.hpp"
#include "core/json_body.hpp"
#include "db/database.hpp"
#include "http/router.hpp"
#include "pipeline/change.hpp"
#include "pipeline/events.hpp"
#include "pipeline/route_rule.hpp"

namespace chronavel {

// What every route's way through the service shares: the database, the sign-in gate, the
// clock, the events of committed changes and the route table as registered.
struct Pipeline {
  Pipeline(db::Database& database, account::Gate& sign_in_gate) : db(database), gate(sign_in_gate) {}

  db::Database& db;
  account::Gate& gate;
  // The time that expiries and kept answers are measured against; tests move it.
  std::function<Millis()> clock = now_ms;
  EventBus events;
  std::vector<RouteInfo> routes;
};

// What a handler gets: the request and the caller as the route's admission resolved them.
struct Context {
  Pipeline& pipeline;
  db::Database& db;
  const http::Request& request;
  const http::PathParams& params;
  account::CurrentUser user;  // empty on routes anyone may call
  workspaces::Access access;  // empty unless the route acts in a workspace
  soci::session* session = nullptr;
  std::optional<JsonBody> body;
  // Work that must see the request's writes committed (calls to other services); it gets the
  // handler's answer and gives the one to send. Set by the handler, run once after the commit.
  std::function<http::Response(http::Response)> after_commit;
  // Events of what the request changed, delivered to their listeners after the commit.
  Announcements announced;

  workspaces::Caller caller() const { return {user, access}; }
  Millis now() const { return pipeline.clock(); }
  // The parsed JSON body; a 400 when the request has none.
  const JsonBody& json() const;
  // Runs `work` on the request's one transaction (routes with Tx::read or Tx::write).
  template <class F>
  auto tx(F&& work) {
    return work(*session);
  }
  // Tells the in-transaction listeners of `Event` now, on the request's transaction, and the
  // others once it is committed. Routes that open their own transaction (Tx::own) record the
  // event on it themselves (`pipeline.events.record(s, event)`) and announce after it committed.
  template <class Event>
  void announce(Event event) {
    if (session) pipeline.events.record(*session, event);
    announced.add(std::move(event));
  }
  // A change made by the caller: `change` with the caller as its actor and now as its time.
  Changed stamped(Changed change) const;
  // Announces one change of the workspace's data, made by the caller.
  void changed(Changed change) { announce(stamped(std::move(change))); }
  // The same on `s`, a transaction the handler opened itself (Tx::own).
  void changed_on(soci::session& s, Changed change) {
    auto stamped_change = stamped(std::move(change));
    pipeline.events.record(s, stamped_change);
    announced.add(std::move(stamped_change));
  }
};

using Endpoint = std::function<http::Response(Context&)>;

struct RouteRule : RouteInfo {
  Endpoint endpoint;
  http::Execution execution = http::Execution::blocking;
};

// A handler of an area that needs the area's state, bound to it for the route table.
template <class State>
Endpoint with(State& state, http::Response (*handler)(State&, Context&)) {
  return [&state, handler](Context& c) { return handler(state, c); };
}

// Adds the routes of `more` (an area's part table) at the end of `to`.
inline void append(std::vector<RouteRule>& to, std::vector<RouteRule> more) {
  to.insert(to.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

// Registers a route: its admission (sign-in, workspace, role; before the body is read), then
// its handler in one transaction. The rule is kept in the pipeline's route table.
void add_route(http::Router& router, Pipeline& pipeline, const RouteRule& rule);

}  // namespace chronavel
