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

constexpr long long kSessionCookieMaxAge = 90LL * 24 * 3600;

std::optional<std::string> bearer_token(const http::Request& req) {
  auto h = req.header("Authorization");
  if (!h) return std::nullopt;
  constexpr std::string_view prefix = "Bearer ";
  if (h->size() <= prefix.size() || h->substr(0, prefix.size()) != prefix) return std::nullopt;
  return std::string(h->substr(prefix.size()));
}

bool is_safe_method(const std::string& m) {
  return m == "GET" || m == "HEAD" || m == "OPTIONS";
}

}  // namespace

bool origin_trusted(const Gate& gate, const http::Request& req) {
  std::string origin;
  if (auto o = req.header("Origin"); o && *o != "null")
    origin = std::string(*o);
  else if (auto r = req.header("Referer"))
    origin = http::origin_of(*r);
  if (origin.empty()) return false;
  if (std::find(gate.allowed_origins.begin(), gate.allowed_origins.end(), origin) !=
      gate.allowed_origins.end())
    return true;
  // Same origin as the address the browser used to reach us.
  if (auto host = req.header("Host")) {
    if (origin == "http://" + std::string(*host) || origin == "https://" + std::string(*host)) return true;
  }
  return false;
}

bool presents_token(const http::Request& req) {
  auto token = bearer_token(req);
  if (!token) token = req.cookie(kSessionCookie);
  return token && !token->empty();
}

CurrentUser authenticate(Gate& gate, soci::session& s, const http::Request& req) {
  CurrentUser user;
  auto token = bearer_token(req);
  if (!token) {
    token = req.cookie(kSessionCookie);
    user.via_cookie = token.has_value();
  }
  if (!token || token->empty()) unauthorized();
  if (user.via_cookie && !is_safe_method(req.method) && !origin_trusted(gate, req))
    forbidden("This request came from a page that may not act for you.");

  std::string hash = crypto::sha256_hex(*token);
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
  if (record->expires_at <= now_ms()) unauthorized("Your session has expired. Please sign in again.");
  user.session_id = record->session_id;
  user.id = record->user_id;
  user.name = record->name;
  user.email = record->email;
  user.is_admin = record->is_admin;
  user.consent_analytics = record->consent_analytics;
  user.consent_ads = record->consent_ads;

  std::string requested_zone;
  if (auto z = req.header("X-Time-Zone")) requested_zone = std::string(*z);
  if (valid_time_zone(requested_zone)) {
    user.time_zone = requested_zone;
    user.new_time_zone = !record->has_time_zone || record->time_zone != requested_zone;
  } else if (record->has_time_zone && valid_time_zone(record->time_zone)) {
    user.time_zone = record->time_zone;
  } else {
    user.time_zone = "UTC";
  }
  return user;
}

std::string request_time_zone(const http::Request& req) {
  auto zone = req.header("X-Time-Zone");
  return zone && valid_time_zone(*zone) ? std::string(*zone) : "UTC";
}

void remember_time_zone(Gate& gate, soci::session& s, const CurrentUser& user) {
  if (!user.new_time_zone || user.id.empty()) return;
  s << "UPDATE users SET time_zone = :z WHERE id = :id", soci::use(user.time_zone), soci::use(user.id);
  gate.sessions.forget_user(user.id);
}

std::string session_cookie(const Gate& gate, const std::string& token) {
  std::string c = std::string(kSessionCookie) + "=" + token +
                  "; Path=/; HttpOnly; SameSite=Lax; Max-Age=" + std::to_string(kSessionCookieMaxAge);
  if (gate.secure_cookies) c += "; Secure";
  return c;
}

std::string cleared_session_cookie(const Gate& gate) {
  std::string c = std::string(kSessionCookie) + "=; Path=/; HttpOnly; SameSite=Lax; Max-Age=0";
  if (gate.secure_cookies) c += "; Secure";
  return c;
}

}  // namespace chronavel::account
