/*
 * Gives handlers a Beast-free view of a request and quick ways to build JSON answers. Headers sit
 * in a map ordered by CaseInsensitiveLess, so header lookups ignore case, while query lookups
 * match exactly. cookie() parses the Cookie header again on every call. Response::error builds
 * every error through Response::json, so each error body has the same two fields. origin_of trims
 * a URL to its scheme and authority.
 */
#include "http/message.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

namespace chronavel::http {

bool CaseInsensitiveLess::operator()(std::string_view a, std::string_view b) const {
  // Compares byte by byte after lowercasing. The unsigned char cast keeps bytes above 127 from
  // reaching tolower as negative values. "Content-Type" and "content-type" are neither less than
  // the other, so the map treats them as one key.
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
  });
}

std::optional<std::string_view> Request::header(std::string_view name) const {
  // is_transparent lets find take the string_view directly, without building a std::string key.
  auto it = headers.find(name);
  if (it == headers.end()) return std::nullopt;
  // The view points into the request's map, so it stays valid only while the request and that
  // entry are unchanged.
  return std::string_view(it->second);
}

std::optional<std::string> Request::cookie(std::string_view name) const {
  auto h = header("Cookie");
  if (!h) return std::nullopt;
  std::string_view rest = *h;
  while (!rest.empty()) {
    size_t semi = rest.find(';');
    std::string_view part = rest.substr(0, semi);
    // Moves past the semicolon; when none is left, rest becomes empty and the loop ends after this
    // part.
    rest = semi == std::string_view::npos ? std::string_view{} : rest.substr(semi + 1);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    // Parts without '=' are skipped, and only leading spaces are trimmed. The first exact name
    // match wins and its value is returned as sent. With "a=1; sid=xyz", name "sid" gives "xyz".
    size_t eq = part.find('=');
    if (eq == std::string_view::npos) continue;
    if (part.substr(0, eq) == name) return std::string(part.substr(eq + 1));
  }
  return std::nullopt;
}

std::optional<std::string_view> Request::query_param(std::string_view name) const {
  // The query map uses plain ordering on std::string, so the name is copied to build a key, and
  // matching is case-sensitive.
  auto it = query.find(std::string(name));
  if (it == query.end()) return std::nullopt;
  return std::string_view(it->second);
}

Response Response::json(boost::json::value value, int status) {
  Response r;
  r.status = status;
  r.body = boost::json::serialize(value);
  return r;
}

Response Response::error(int status, std::string_view message) {
  boost::json::object o;
  o["statusCode"] = status;
  o["statusMessage"] = message;
  return json(o, status);
}

std::string origin_of(std::string_view url) {
  auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::string(url);
  auto path = url.find('/', scheme_end + 3);
  return std::string(path == std::string_view::npos ? url : url.substr(0, path));
}

}  // namespace chronavel::http
