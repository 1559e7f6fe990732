/*
 * Identifies the caller of a server request, either by an API token (a bearer token with the API
 * prefix) or by a session token taken from the bearer header or the session cookie. API tokens are
 * read from the database on every request. Session records are found through gate.sessions first
 * and loaded from the database on a miss. A cookie-carried request with an unsafe method must also
 * come from a trusted origin. Both paths pick the request's time zone: remember_time_zone stores a
 * new one and drops the user's cached sessions. token_use_due and record_token_use share one
 * interval, checked in memory per process and again in the row update.
 */
#include "access/authentication.hpp"

#include <algorithm>

#include "access/request_time_zone.hpp"
#include "access/session_cache.hpp"
#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "core/errors.hpp"
#include "core/time_zones.hpp"

namespace chronavel::account {

namespace {

// 90 days in seconds: 7,776,000.
constexpr long long kSessionCookieMaxAge = 90LL * 24 * 3600;

std::optional<std::string> bearer_token(const http::Request& req) {
  auto h = req.header("Authorization");
  if (!h) return std::nullopt;
  constexpr std::string_view prefix = "Bearer ";
  // Needs the exact "Bearer " prefix followed by at least one character; "bearer x" or a bare
  // "Bearer " counts as no token.
  if (h->size() <= prefix.size() || h->substr(0, prefix.size()) != prefix) return std::nullopt;
  return std::string(h->substr(prefix.size()));
}

bool is_safe_method(const std::string& m) {
  return m == "GET" || m == "HEAD" || m == "OPTIONS";
}

// The request's X-Time-Zone, else the last one seen, else UTC.
void choose_time_zone(CurrentUser& user, const http::Request& req, bool has_stored,
                      const std::string& stored) {
  std::string requested_zone;
  if (auto z = req.header("X-Time-Zone")) requested_zone = std::string(*z);
  // A valid header wins and is marked new when no zone was stored or the stored one differs;
  // otherwise a valid stored zone is used, then UTC.
  if (valid_time_zone(requested_zone)) {
    user.time_zone = requested_zone;
    user.new_time_zone = !has_stored || stored != requested_zone;
  } else if (has_stored && valid_time_zone(stored)) {
    user.time_zone = stored;
  } else {
    user.time_zone = "UTC";
  }
}

}  // namespace

bool origin_trusted(const Gate& gate, const http::Request& req) {
  std::string origin;
  // An Origin of "null" is ignored, and the Referer's origin is used instead.
  if (auto o = req.header("Origin"); o && *o != "null")
    origin = std::string(*o);
  else if (auto r = req.header("Referer"))
    origin = http::origin_of(*r);
  // A request with neither header is refused, not taken as same-origin.
  if (origin.empty()) return false;
  if (std::find(gate.allowed_origins.begin(), gate.allowed_origins.end(), origin) !=
      gate.allowed_origins.end())
    return true;
  // Same origin as the address the browser used to reach us.
  if (auto host = req.header("Host")) {
    // Host is matched under either scheme; a port in Host must match as well.
    if (origin == "http://" + std::string(*host) || origin == "https://" + std::string(*host)) return true;
  }
  return false;
}

bool presents_token(const http::Request& req) {
  // Tells only whether a non-empty token is present; it does not check it.
  auto token = bearer_token(req);
  if (!token) token = req.cookie(kSessionCookie);
  return token && !token->empty();
}

namespace {

// 60,000 ms, the interval between recorded uses of one API token.
constexpr long long kTokenUseInterval = 60'000;

// API tokens are looked up on every request, never cached: a revoked token is refused at once by
// every copy of the service. The lookup is one row by a unique index.
void authenticate_api_token(soci::session& s, const std::string& token, CurrentUser& user, std::string& zone,
                            bool& has_zone) {
  // Only the SHA-256 hex of the token is compared with the stored hashes.
  std::string hash = crypto::sha256_hex(token);
  TokenGrant grant;
  std::string scopes;
  long long expires_at = 0, last_used = 0;
  int is_admin = 0, analytics = 0, ads = 0;
  soci::indicator ws_ind = soci::i_null, exp_ind = soci::i_null, used_ind = soci::i_null,
                  zone_ind = soci::i_null;
  s << "SELECT t.id, t.scopes, t.workspace_id, t.expires_at, t.last_used_at, u.id, u.name, u.email, "
       "u.is_admin, "
       "u.consent_analytics, u.consent_ads, u.time_zone FROM api_tokens t JOIN users u ON u.id = t.user_id "
       "WHERE t.token_hash = :h",
      soci::into(grant.id), soci::into(scopes), soci::into(grant.workspace_id, ws_ind),
      soci::into(expires_at, exp_ind), soci::into(last_used, used_ind), soci::into(user.id),
      soci::into(user.name), soci::into(user.email), soci::into(is_admin), soci::into(analytics),
      soci::into(ads), soci::into(zone, zone_ind), soci::use(hash);
  // No row means the token is unknown or revoked.
  if (!s.got_data()) unauthorized("This API token is not valid. It may have been revoked.");
  long long now = now_ms();
  // A null expires_at means the token never expires.
  if (exp_ind == soci::i_ok && expires_at <= now) unauthorized("This API token has expired.");
  if (ws_ind != soci::i_ok) grant.workspace_id.clear();
  // Only the exact scopes string "read write" allows writes; any other value gives a read-only
  // grant.
  grant.may_write = scopes == "read write";
  // True when the token was never used or its last recorded use is at least 60,000 ms old.
  grant.use_unrecorded = used_ind != soci::i_ok || last_used <= now - kTokenUseInterval;
  user.is_admin = is_admin != 0;
  user.consent_analytics = analytics != 0;
  user.consent_ads = ads != 0;
  // The stored zone goes back through zone and has_zone to choose_time_zone.
  has_zone = zone_ind == soci::i_ok;
  user.api_token = std::move(grant);
}

}  // namespace

bool token_use_due(Gate& gate, const CurrentUser& user) {
  if (!user.api_token || !user.api_token->use_unrecorded) return false;
  auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(gate.token_uses_mutex);
  // The map is emptied once it holds more than 100,000 ids, which bounds memory at the cost of
  // some extra writes.
  if (gate.token_uses.size() > 100'000) gate.token_uses.clear();
  auto [it, fresh] = gate.token_uses.try_emplace(user.api_token->id, now);
  // Within one process a token is due at most once per interval; a token id not yet in the map is
  // always due.
  if (!fresh && now - it->second < std::chrono::milliseconds(kTokenUseInterval)) return false;
  it->second = now;
  return true;
}

void record_token_use(Gate&, soci::session& s, const CurrentUser& user, long long now) {
  if (!user.api_token) return;
  long long before = now - kTokenUseInterval;
  // The WHERE clause repeats the interval test, so several copies of the service together write a
  // token's use at most once per interval.
  s << "UPDATE api_tokens SET last_used_at = :now WHERE id = :id AND (last_used_at IS NULL OR last_used_at "
       "<= "
       ":before)",
      soci::use(now), soci::use(user.api_token->id), soci::use(before);
}

CurrentUser authenticate(Gate& gate, soci::session& s, const http::Request& req) {
  CurrentUser user;
  auto token = bearer_token(req);
  // Only bearer tokens with the API prefix take this path; they skip the origin check because no
  // cookie carries them.
  if (token && token->rfind(kApiTokenPrefix, 0) == 0) {
    std::string zone;
    bool has_zone = false;
    authenticate_api_token(s, *token, user, zone, has_zone);
    user.via = "api-token";
    choose_time_zone(user, req, has_zone, zone);
    return user;
  }
  // A bearer token without the prefix counts as a session token; the cookie is read only when
  // there is no bearer header.
  if (!token) {
    token = req.cookie(kSessionCookie);
    user.via_cookie = token.has_value();
  }
  if (!token || token->empty()) unauthorized();
  // Writes carried by a cookie need a trusted origin; safe methods and bearer-carried sessions do
  // not.
  if (user.via_cookie && !is_safe_method(req.method) && !origin_trusted(gate, req))
    forbidden("This request came from a page that may not act for you.");

  std::string hash = crypto::sha256_hex(*token);
  // Session records are cached by token hash; on a miss the database row is loaded and put in the
  // cache.
  auto record = gate.sessions.find(hash);
  if (!record) {
    SessionRecord r;
    int is_admin = 0, analytics = 0, ads = 0;
    soci::indicator zone_ind = soci::i_null;
    s << "SELECT s.id, s.expires_at, u.id, u.name, u.email, u.is_admin, u.consent_analytics, u.consent_ads, "
         "u.time_zone FROM sessions s JOIN users u ON u.id = s.user_id WHERE s.token_hash = :h",
        soci::into(r.session_id), soci::into(r.expires_at), soci::into(r.user_id), soci::into(r.name),
        soci::into(r.email), soci::into(is_admin), soci::into(analytics), soci::into(ads),
        soci::into(r.time_zone, zone_ind), soci::use(hash);
    if (!s.got_data()) unauthorized("Your session is no longer valid. Please sign in again.");
    r.is_admin = is_admin != 0;
    r.consent_analytics = analytics != 0;
    r.consent_ads = ads != 0;
    r.has_time_zone = zone_ind == soci::i_ok;
    gate.sessions.put(hash, r);
    record = r;
  }
  // Expiry is checked on every request, whether the record came from the cache or the database.
  if (record->expires_at <= now_ms()) unauthorized("Your session has expired. Please sign in again.");
  user.session_id = record->session_id;
  user.id = record->user_id;
  user.name = record->name;
  user.email = record->email;
  user.is_admin = record->is_admin;
  user.consent_analytics = record->consent_analytics;
  user.consent_ads = record->consent_ads;

  choose_time_zone(user, req, record->has_time_zone, record->time_zone);
  return user;
}

std::string request_time_zone(const http::Request& req) {
  auto zone = req.header("X-Time-Zone");
  // Uses only the header, with no stored fallback.
  return zone && valid_time_zone(*zone) ? std::string(*zone) : "UTC";
}

void remember_time_zone(Gate& gate, soci::session& s, const CurrentUser& user) {
  // Writes only when choose_time_zone found a new zone for a known user.
  if (!user.new_time_zone || user.id.empty()) return;
  s << "UPDATE users SET time_zone = :z WHERE id = :id", soci::use(user.time_zone), soci::use(user.id);
  // Cached session records hold the old zone, so all of the user's cached sessions are dropped.
  gate.sessions.forget_user(user.id);
}

std::string session_cookie(const Gate& gate, const std::string& token) {
  std::string c = std::string(kSessionCookie) + "=" + token +
                  "; Path=/; HttpOnly; SameSite=Lax; Max-Age=" + std::to_string(kSessionCookieMaxAge);
  // Secure is added only when gate.secure_cookies is set, which lets a plain-http setup keep the
  // cookie.
  if (gate.secure_cookies) c += "; Secure";
  return c;
}

std::string cleared_session_cookie(const Gate& gate) {
  // Max-Age=0 with the same path and attributes makes the browser delete the cookie.
  std::string c = std::string(kSessionCookie) + "=; Path=/; HttpOnly; SameSite=Lax; Max-Age=0";
  if (gate.secure_cookies) c += "; Secure";
  return c;
}

}  // namespace chronavel::account
