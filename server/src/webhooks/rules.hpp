#pragma once
// Webhook decisions that need no database: which events exist, which addresses may receive
// them, how a body is signed, when a failed attempt is tried again.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/object.hpp>

#include "core/clock.hpp"

namespace chronavel::webhooks {

// Every event a hook may subscribe to, in the order the pages list them.
const std::vector<std::string>& event_names();
bool known_event(std::string_view name);

// The events of a request body: a non-empty list of known names, each once. Throws a 400.
std::vector<std::string> read_events(const boost::json::value* events);

// The receiver's address: https, or http and loopback/private hosts only when `allow_private`.
// The address is checked again on every connect, after DNS resolution. Throws a 400.
std::string check_url(const std::string& url, bool allow_private);

// The signature header's value for `body` sent at unix second `t`.
std::string signature(const std::string& secret, long long t, const std::string& body);

// Attempts a delivery gets in all: the first and one per retry.
constexpr int kMaxAttempts = 6;
// Consecutive failed attempts after which a hook is disabled.
constexpr int kMaxFailures = 20;
// The pause after failed attempt `attempt` (1-based) before the next, on a schedule of 30 s,
// 2 min, 10 min, 1 h, 6 h when `base_seconds` is 30; none after the last attempt.
std::optional<std::chrono::milliseconds> retry_after(int attempt, double base_seconds);

// The body every receiver gets: { id, type, createdAt, workspaceId, data }.
std::string event_body(const std::string& event_id, const std::string& type, Millis created_at,
                       const std::string& workspace_id, boost::json::object data);

}  // namespace chronavel::webhooks
