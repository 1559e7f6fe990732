#pragma once
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "http/message.hpp"

namespace chronavel::http {

using PathParams = std::map<std::string, std::string, std::less<>>;
using Handler = std::function<Response(const Request&, const PathParams&)>;

// Where a handler runs: `inline` on the I/O thread (only for work that never blocks),
// `blocking` on the worker pool (anything that touches the database or hashes a password).
enum class Execution { inline_io, blocking };

struct Route {
  std::string method;
  std::vector<std::string> segments;  // ":name" segments capture
  Handler handler;
  Execution execution;
};

struct Match {
  const Route* route = nullptr;
  PathParams params;
  bool path_known = false;  // some route has this path, maybe with another method
};

class Router {
 public:
  void add(std::string method, std::string_view pattern, Handler handler, Execution execution = Execution::blocking);
  Match match(std::string_view method, std::string_view path) const;
  // Every registered route (the fuzzing test walks them all).
  const std::vector<Route>& routes() const { return routes_; }

 private:
  std::vector<Route> routes_;
};

}  // namespace chronavel::http
