#pragma once
#include <stdexcept>
#include <string>

#include <boost/json.hpp>

namespace chronavel::cli {

// Exit codes: what a script can tell apart.
enum Exit { kOk = 0, kUsage = 1, kRefused = 2, kUnreachable = 3 };

// Ends the command with `code` after `message` went to standard error.
struct Failure : std::runtime_error {
  Failure(Exit c, const std::string& message) : std::runtime_error(message), code(c) {}
  Exit code;
};

// The service at `url`, called with a personal API token.
class Service {
 public:
  Service(std::string url, std::string token, std::string time_zone);
  // The answer's JSON. Throws Failure: kRefused with the service's sentence on an error answer,
  // kUnreachable when no answer came.
  boost::json::value get(const std::string& path) const;
  boost::json::value post(const std::string& path, const boost::json::value& body) const;

 private:
  boost::json::value call(const std::string& method, const std::string& path, const std::string& body) const;
  std::string url_, token_, time_zone_;
};

// Percent-encodes a query value.
std::string query_value(const std::string& text);

}  // namespace chronavel::cli
