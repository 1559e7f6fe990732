#pragma once
#include <cstddef>
#include <string_view>

#include "http/router.hpp"

namespace chronavel {

// Who may call a route. Each level includes the ones below it in the list of workspace roles.
enum class Who {
  anyone,         // no sign-in needed
  signed_in,      // any signed-in user
  member,         // any member of the route's workspace, viewers included
  tracker,        // owner, admin or member: may track time in the workspace
  editor,         // owner or admin: manages projects, tags, rates and members
  owner,          // the workspace's owner
  administrator,  // a service administrator
};

// Where a route's workspace comes from.
enum class WorkspaceFrom {
  none,
  header,  // X-Workspace-Id, else the caller's personal workspace
  path,    // the ":id" path parameter
  record,  // the workspace of the record the route acts on, which its handler resolves
};

// How a route uses the database.
enum class Tx {
  read,   // one read-only transaction around the handler
  write,  // one write transaction around the handler, run again after a deadlock
  own,    // the handler opens its own (work such as password hashing must not hold one open)
};

// One line of the route table: the one place that says who may call what.
struct RouteInfo {
  const char* method;
  const char* path;
  Who who;
  WorkspaceFrom workspace;
  Tx tx;
  std::size_t body_limit = http::kDefaultBodyLimit;
  // Only a signed-in session may call it, never a personal API token (managing tokens and the
  // account's sign-in itself).
  bool sessions_only = false;
};

inline constexpr bool kSessionsOnly = true;

// A request that reads only: what a read-only API token may send.
inline bool reads_only(std::string_view method) {
  return method == "GET" || method == "HEAD";
}

// A signed-in request that may change data: it may carry an Idempotency-Key. Routes that open
// their own transactions count too unless they only read.
inline bool keyed_write(const RouteInfo& r) {
  if (r.who == Who::anyone) return false;
  return r.tx == Tx::write || (r.tx == Tx::own && std::string_view(r.method) != "GET");
}

}  // namespace chronavel
