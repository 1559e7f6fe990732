#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace chronavel::shell {

// "sha256-<base64>" of every inline script of an HTML document (the exact bytes between
// the tags), in document order, without repeats.
std::vector<std::string> inline_script_hashes(std::string_view html);

std::string sha256_base64(std::string_view bytes);

// "scheme://host[:port]" of an http or https URL, or nothing for anything else.
std::optional<std::string> http_origin(std::string_view url);

// The policy sent with every page: own files, the listed inline scripts, the service, and the
// session-analytics service only when a project id is configured (`analytics`).
std::string content_security_policy(std::span<const std::string_view> script_hashes,
                                    std::string_view service_origin, bool analytics);

}  // namespace chronavel::shell
