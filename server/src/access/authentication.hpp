#pragma once
#include <optional>
#include <string>
#include <vector>

#include <soci/soci.h>

#include "access/session_cache.hpp"
#include "http/message.hpp"

namespace chronavel::account {

inline constexpr const char* kSessionCookie = "chronavel_session";

// What signing a request in needs: the cache of resolved tokens and who may send cookie writes.
// Shared by the admission of every route and by the account routes that open and end sessions.
struct Gate {
  Gate(std::chrono::milliseconds cache_for, std::vector<std::string> origins, bool secure)
      : sessions(cache_for), allowed_origins(std::move(origins)), secure_cookies(secure) {}
  SessionCache sessions;
  std::vector<std::string> allowed_origins;  // CORS and cookie-write origin checks
  bool secure_cookies = false;
};

struct CurrentUser {
  std::string id;
  std::string name;
  std::string email;
  bool is_admin = false;
  std::string session_id;
  bool via_cookie = false;
  bool consent_analytics = false;
  bool consent_ads = false;
  std::string time_zone;       // the request's X-Time-Zone, else the last one seen, else "UTC"
  bool new_time_zone = false;  // the request's zone differs from the one stored
  // What the caller's changes came through: "pages" for a signed-in session; a personal API
  // token names "api-token".
  std::string via = "pages";
};

// Resolves the caller from "Authorization: Bearer …" or the session cookie. A write
// authenticated by cookie must come from an allowed origin (cross-site request forgery).
// Throws 401/403 HttpError.
CurrentUser authenticate(Gate& gate, soci::session& s, const http::Request& request);

// Whether the request carries a sign-in token at all: without one it is refused with no
// database work.
bool presents_token(const http::Request& request);

// Stores the zone of a request that came with a new one, for requests that come without.
// Called in write transactions only: reads never write.
void remember_time_zone(Gate& gate, soci::session& s, const CurrentUser& user);

// Answers whether the request's Origin (or Referer) is the service itself or an allowed origin.
bool origin_trusted(const Gate& gate, const http::Request& request);

std::string session_cookie(const Gate& gate, const std::string& token);
std::string cleared_session_cookie(const Gate& gate);

}  // namespace chronavel::account
