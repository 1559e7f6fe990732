#pragma once
#include <stdexcept>
#include <string>

namespace chronavel {

// The one exception that crosses from handlers to the HTTP layer: a status code and a
// sentence a person can read, sent back as {"statusCode", "statusMessage"}.
class HttpError : public std::runtime_error {
 public:
  HttpError(int status, std::string message) : std::runtime_error(std::move(message)), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

[[noreturn]] inline void bad_request(std::string message) {
  throw HttpError(400, std::move(message));
}
[[noreturn]] inline void unauthorized(std::string message = "You need to sign in first.") {
  throw HttpError(401, std::move(message));
}
[[noreturn]] inline void forbidden(std::string message) {
  throw HttpError(403, std::move(message));
}
[[noreturn]] inline void not_found(std::string message) {
  throw HttpError(404, std::move(message));
}
[[noreturn]] inline void conflict(std::string message) {
  throw HttpError(409, std::move(message));
}

}  // namespace chronavel
