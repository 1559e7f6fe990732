/*
 * Matches a method and path to a registered route by comparing path segments. add splits each
 * pattern once. match splits the request path the same way and keeps only routes with the same
 * segment count. A ":name" segment captures any part, and each literal segment that matches adds
 * one to the route's score. Among routes whose method also matches, the highest score wins;
 * path_known reports that some route had this shape, so the caller can tell 405 from 404.
 */
#include "http/router.hpp"

namespace chronavel::http {

namespace {
// Empty segments are dropped, so repeated, leading and trailing slashes vanish: "/api//x/" gives
// "api", "x", and "/" gives no segments.
std::vector<std::string_view> split(std::string_view path) {
  std::vector<std::string_view> out;
  size_t pos = 0;
  while (pos < path.size()) {
    if (path[pos] == '/') {
      ++pos;
      continue;
    }
    size_t next = path.find('/', pos);
    if (next == std::string_view::npos) next = path.size();
    out.push_back(path.substr(pos, next - pos));
    pos = next;
  }
  return out;
}
}  // namespace

void Router::add(std::string method, std::string_view pattern, Admit admit, Execution execution,
                 std::size_t body_limit) {
  // segments starts empty and is filled from the split pattern on the next line.
  Route r{std::move(method), std::string(pattern), {}, std::move(admit), execution, body_limit};
  for (auto s : split(pattern)) r.segments.emplace_back(s);
  routes_.push_back(std::move(r));
}

Match Router::match(std::string_view method, std::string_view path) const {
  auto parts = split(path);
  Match result;
  // Literal segments win over captures, so "/api/projects/stats" beats "/api/projects/:id".
  int best_score = -1;
  for (const auto& route : routes_) {
    if (route.segments.size() != parts.size()) continue;
    PathParams params;
    int score = 0;
    bool ok = true;
    for (size_t i = 0; i < parts.size() && ok; ++i) {
      const auto& seg = route.segments[i];
      // The capture's key is everything after the colon, so ":id" stores under "id".
      if (!seg.empty() && seg[0] == ':') {
        if (parts[i].empty())
          ok = false;
        else
          params.emplace(seg.substr(1), std::string(parts[i]));
      } else if (seg == parts[i]) {
        score += 1;
      } else {
        ok = false;
      }
    }
    if (!ok) continue;
    // Set before the method check, so a path registered only for other methods still counts as
    // known.
    result.path_known = true;
    if (route.method != method) continue;
    // Strictly greater, so on equal scores the earlier-registered route stays. For GET
    // "/api/projects/stats", "/api/projects/:id" scores 2 and the literal route scores 3.
    if (score > best_score) {
      best_score = score;
      // The pointer is into routes_; adding a route afterwards may reallocate the vector and leave
      // it dangling.
      result.route = &route;
      result.params = std::move(params);
    }
  }
  return result;
}

}  // namespace chronavel::http
