#pragma once
#include <functional>
#include <string>
#include <vector>

#include "account/oauth_state.hpp"
#include "account/rate_limiter.hpp"
#include "account/session_cache.hpp"
#include "app/config.hpp"
#include "app/route_rule.hpp"
#include "core/clock.hpp"
#include "db/database.hpp"
#include "http/router.hpp"
#include "integrations/secrets.hpp"
#include "mail/mail_queue.hpp"
#include "mail/mailer.hpp"
#include "observability/metrics.hpp"
#include "tracking/count_cache.hpp"

namespace chronavel {

// What every area's handlers share: configuration, the database, mail and the limiter.
struct Service {
  Service(Config config, std::string public_url, std::string local_url, db::Database& db);

  Config config;
  std::string public_url;  // base of links in mail, without a trailing slash
  // The service's own listening address, for what it fetches from itself (the printing
  // browser): the public URL may name a proxy this machine cannot reach.
  std::string local_url;
  db::Database& db;
  Mailer mailer;
  RateLimiter auth_limiter;
  // Wrong passwords per (client address, account) and per account; see account/routes.cpp.
  RateLimiter password_failures;
  RateLimiter invitation_limiter;  // invitations sent per workspace
  RateLimiter reset_mail_limiter;  // password-reset mails per address
  account::SessionCache sessions;
  tracking::CountCache entry_counts;
  account::PendingSignIns provider_sign_ins;  // GitHub and Google sign-ins under way
  std::vector<std::string> allowed_origins;  // CORS and cookie-write origin checks
  bool secure_cookies;
  integrations::Secrets secrets;  // issue-tracker connection secrets at rest
  std::vector<RouteInfo> routes;  // the route table, as registered
  // The time that invitations expire against; tests move it to see the expiry happen.
  std::function<Millis()> clock = now_ms;
  Metrics metrics;
  MailQueue mail;  // last: its thread stops first
};

void register_routes(http::Router& router, Service& service);

}  // namespace chronavel
