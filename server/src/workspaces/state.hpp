#pragma once
#include <chrono>
#include <string>

#include "account/rate_limiter.hpp"
#include "db/database.hpp"
#include "mail/mailer.hpp"

namespace chronavel::workspaces {

// What the workspace routes keep between requests: the invitation limit and the way to mail them.
struct State {
  State(db::Database& database, Mailer& mail_sender, std::string url, RateLimiter& attempts)
      : db(database), mailer(mail_sender), public_url(std::move(url)), auth_limiter(attempts) {}

  db::Database& db;
  Mailer& mailer;
  std::string public_url;  // base of links in mail, without a trailing slash
  // Enough to staff a team in one sitting, too few to turn a workspace into a mail cannon.
  RateLimiter invitation_limiter{50, std::chrono::seconds(3600)};
  // Opening invitation links counts with the sign-in attempts of the client.
  RateLimiter& auth_limiter;
};

}  // namespace chronavel::workspaces
