#pragma once
#include <exception>
#include <string>
#include <string_view>

namespace chronavel::http {

// Log lines are read by people and by tools that split on line breaks: anything a client sent
// goes through these first, so it can neither forge lines nor leave a secret in the log.

// Control characters (and backslashes) written as \xNN; other bytes unchanged.
std::string log_escape(std::string_view text);

// A request target with the values of secret query parameters (token, password, code, key,
// secret, signature, session…) replaced by "***", then escaped.
std::string log_target(std::string_view target);

// What an exception says, fit for the log: for database errors only the driver's first line,
// without the statement, its bound values or the detail lines that quote row values.
std::string log_error(const std::exception& error);

}  // namespace chronavel::http
