#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/json/value.hpp>

namespace chronavel::http {

struct CaseInsensitiveLess {
  bool operator()(std::string_view a, std::string_view b) const;
  using is_transparent = void;
};

// A request as the handlers see it: no Beast types, so areas compile quickly and tests can
// build one by hand.
struct Request {
  std::string method;
  std::string path;  // decoded path without the query
  std::map<std::string, std::string> query;
  std::map<std::string, std::string, CaseInsensitiveLess> headers;
  std::string body;
  std::string remote_address;

  std::optional<std::string_view> header(std::string_view name) const;
  std::optional<std::string> cookie(std::string_view name) const;
  std::optional<std::string_view> query_param(std::string_view name) const;
};

struct Response {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  // When set, the body is streamed from this file instead (static pages).
  std::string file_path;

  static Response json(boost::json::value value, int status = 200);
  static Response error(int status, std::string_view message);
};

// "https://host:port" of a URL: everything before its path.
std::string origin_of(std::string_view url);

}  // namespace chronavel::http
