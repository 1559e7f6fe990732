#pragma once
#include <functional>
#include <optional>

#include <soci/soci.h>

#include "account/authentication.hpp"
#include "app/route_rule.hpp"
#include "app/service.hpp"
#include "core/json_body.hpp"
#include "http/router.hpp"
#include "workspaces/access.hpp"

namespace chronavel {

// What a handler gets: the request and the caller as the route's admission resolved them.
struct Context {
  Service& service;
  const http::Request& request;
  const http::PathParams& params;
  account::CurrentUser user;  // empty on routes anyone may call
  workspaces::Access access;  // empty unless the route acts in a workspace
  soci::session* session = nullptr;
  std::optional<JsonBody> body;
  // Work that must see the request's writes committed (calls to other services); it gets the
  // handler's answer and gives the one to send. Set by the handler, run once after the commit.
  std::function<http::Response(http::Response)> after_commit;

  workspaces::Caller caller() const { return {user, access}; }
  // The parsed JSON body; a 400 when the request has none.
  const JsonBody& json() const;
  // Runs `work` on the request's one transaction (routes with Tx::read or Tx::write).
  template <class F>
  auto tx(F&& work) {
    return work(*session);
  }
};

using Endpoint = http::Response (*)(Context&);

struct RouteRule : RouteInfo {
  Endpoint endpoint;
  http::Execution execution = http::Execution::blocking;
};

// Registers a route: its admission (sign-in, workspace, role; before the body is read), then
// its handler in one transaction. The rule is kept in the service's route table.
void add_route(http::Router& router, Service& service, const RouteRule& rule);

}  // namespace chronavel
