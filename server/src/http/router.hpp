#pragma once
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "http/message.hpp"

namespace chronavel::http {

using PathParams = std::map<std::string, std::string, std::less<>>;

// What runs once the body is in: the handler, with everything the admission resolved. It may
// take the body out of the request (to free the text once it is parsed).
using Continuation = std::function<Response(Request&)>;
// Runs when the request's head is in and before any of its body is read. Answers either the
// complete response (a refusal; or, when no body follows, the handler's answer) or what to run
// once the body has been read.
using Admit = std::function<std::variant<Response, Continuation>(
    const Request& head, const PathParams& params, bool body_follows)>;

// Where a route runs: `inline` on the I/O thread (only for work that never blocks),
// `blocking` on the worker pool (anything that touches the database or hashes a password),
// `outside` on a pool of its own (handlers that wait on another service: they take the
// database in short transactions of their own and never hold a worker while they wait).
enum class Execution { inline_io, blocking, outside };

inline constexpr std::size_t kDefaultBodyLimit = 64 * 1024;
inline constexpr std::size_t kLargestBodyLimit = 12 * 1024 * 1024;

struct Route {
  std::string method;
  std::string pattern;                // as registered, e.g. "/api/time-entries/:id"
  std::vector<std::string> segments;  // ":name" segments capture
  Admit admit;
  Execution execution = Execution::blocking;
  std::size_t body_limit = kDefaultBodyLimit;
};

struct Match {
  const Route* route = nullptr;
  PathParams params;
  bool path_known = false;  // some route has this path, maybe with another method
};

class Router {
 public:
  void add(std::string method, std::string_view pattern, Admit admit,
           Execution execution = Execution::blocking, std::size_t body_limit = kDefaultBodyLimit);
  Match match(std::string_view method, std::string_view path) const;
  // Every registered route (the fuzzing test walks them all).
  const std::vector<Route>& routes() const { return routes_; }

 private:
  std::vector<Route> routes_;
};

}  // namespace chronavel::http
