#pragma once
#include <algorithm>
#include <chrono>
#include <functional>
#include <string>

#include <soci/soci.h>

#include "access/authentication.hpp"
#include "account/oauth_state.hpp"
#include "account/rate_limiter.hpp"
#include "db/database.hpp"
#include "mail/mail_queue.hpp"

namespace chronavel::account {

// What the account routes keep between requests: their limits, the provider sign-ins under
// way and the sign-in gate they open and end sessions through.
struct State {
  State(db::Database& database, Gate& sign_in_gate, MailQueue& mail_queue, std::string url,
        int auth_rate_limit)
      : db(database),
        gate(sign_in_gate),
        mail(mail_queue),
        public_url(std::move(url)),
        auth_limiter(auth_rate_limit, std::chrono::seconds(60)),
        password_failures(auth_rate_limit, std::chrono::minutes(15)),
        // Half the attempts a client has in a minute, for the whole hour.
        reset_mail_limiter(std::max(1, auth_rate_limit / 2), std::chrono::seconds(3600)) {}

  db::Database& db;
  Gate& gate;
  MailQueue& mail;
  std::string public_url;  // base of links in mail, without a trailing slash
  RateLimiter auth_limiter;
  // Wrong passwords per (client address, account) and per account; see account/routes.cpp.
  RateLimiter password_failures;
  RateLimiter reset_mail_limiter;    // password-reset mails per address
  PendingSignIns provider_sign_ins;  // GitHub and Google sign-ins under way
  OAuthProviderConfig github, google;
  // Makes the personal workspace every new account gets, in the account's transaction: the
  // workspaces area's, given when the service is put together.
  std::function<std::string(soci::session&, const std::string& user_id, const std::string& user_name)>
      personal_workspace;
};

}  // namespace chronavel::account
