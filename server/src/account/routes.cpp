/*
 * Serves the account API: registering, password and GitHub or Google sign-in, the profile,
 * password changes and resets, consent and sign-out. Handlers share State: its limiters bound
 * attempts per client address and per e-mail address, its database runs the writes, and its gate
 * makes the session cookie and forgets users whose data changed. Handlers that hash passwords run
 * with Tx::own and open short writes of their own, so hashing happens outside any transaction.
 * Wrong passwords are counted per (address, account) pair and per account, and a success clears
 * only the pair.
 */
#include "account/routes.hpp"

#include <boost/json.hpp>

#include "access/authentication.hpp"
#include "account/oauth.hpp"
#include "account/rules.hpp"
#include "account/store.hpp"
#include "account/tokens.hpp"
#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "core/errors.hpp"
#include "core/json_body.hpp"
#include "core/time_zones.hpp"
#include "pipeline/pipeline.hpp"

namespace chronavel::account {

namespace json = boost::json;

// The client address is counted first and the e-mail only when the address was allowed, so a
// refused address does not use up the e-mail's budget. Keys begin with the action, so each action
// has its own count, e.g. "login|ip|…" and "forgot|email|…".
void limit_attempts(RateLimiter& limiter, const std::string& action, const http::Request& req,
                    const std::string& email) {
  bool ok = limiter.allow(action + "|ip|" + req.remote_address);
  if (ok && !email.empty()) ok = limiter.allow(action + "|email|" + email_key(email));
  if (!ok) throw HttpError(429, "Too many attempts. Please wait a minute and try again.");
}
using http::PathParams;
using http::Request;
using http::Response;

namespace {

// Every use in this file goes to the service's auth limiter, whose window is one minute.
void limit_attempts(State& svc, const std::string& action, const http::Request& req,
                    const std::string& email) {
  account::limit_attempts(svc.auth_limiter, action, req, email);
}

// One hour: 3600 × 1000 = 3,600,000 ms, the "within one hour" the reset mail promises.
constexpr long long kResetLifetimeMs = 3600LL * 1000;

// Both off by default, which is what a new account answers.
struct Consent {
  bool analytics = false;
  bool ads = false;
};

json::object user_json(const std::string& id, const std::string& name, const std::string& email,
                       bool is_admin) {
  return {{"id", id}, {"name", name}, {"email", email}, {"isAdmin", is_admin}};
}
json::object user_json(const CurrentUser& u) {
  return user_json(u.id, u.name, u.email, u.is_admin);
}
json::object consent_json(const Consent& c) {
  return {{"analytics", c.analytics}, {"ads", c.ads}};
}

// Wrong passwords count per (client address, account): a stranger guessing from one address
// cannot lock the owner out of their account from another. An address that has failed for
// this account is also stopped once the account as a whole has drawn many failures (guessing
// spread over many addresses); an address without failures is always let through.
constexpr int kAccountFailureFactor = 10;

// Keys look like "pair|<client address>|<account key>"; the account-wide count uses
// "account|<account key>".
std::string failure_pair(const Request& req, const std::string& account_key) {
  return "pair|" + req.remote_address + "|" + account_key;
}

// Reads the counts without adding to them, so a correct password costs nothing. With a limit of 5,
// a pair is stopped after 5 failures in the 15-minute window; a pair with 1 failure is also
// stopped once the account has 50, while a pair with none still gets through.
void check_password_failures(State& svc, const Request& req, const std::string& account_key) {
  auto& failures = svc.password_failures;
  int pair = failures.count(failure_pair(req, account_key));
  int account = failures.count("account|" + account_key);
  if (pair >= failures.limit() || (pair > 0 && account >= kAccountFailureFactor * failures.limit()))
    throw HttpError(429, "Too many wrong passwords. Please wait a few minutes and try again.");
}

void password_failed(State& svc, const Request& req, const std::string& account_key) {
  svc.password_failures.add(failure_pair(req, account_key));
  svc.password_failures.add("account|" + account_key);
}

// Only the pair is cleared: the account-wide count keeps its failures, so guesses spread over
// other addresses still add up.
void password_succeeded(State& svc, const Request& req, const std::string& account_key) {
  svc.password_failures.clear(failure_pair(req, account_key));
}

// Checks the signed-in user's current password, counted like a sign-in (Argon2 is costly and a
// stolen session must not be able to guess it freely).
void verify_current_password(State& svc, const Request& req, const CurrentUser& user,
                             const std::string& password) {
  // Counted per client address only, under its own "password" action.
  limit_attempts(svc, "password", req, "");
  std::string account_key = email_key(user.email);
  check_password_failures(svc, req, account_key);
  auto stored = svc.db.read([&](soci::session& s) { return password_hash_of(s, user.id); });
  // An account without a password, made through a provider, fails here like a wrong password and
  // is counted the same way.
  if (!stored || !crypto::verify_password(*stored, password)) {
    password_failed(svc, req, account_key);
    bad_request("Current password is incorrect.");
  }
  password_succeeded(svc, req, account_key);
}

std::string require_valid_email(const JsonBody& body) {
  // Trimmed before the check, and the trimmed form is the one used afterwards.
  auto email = trim(body.required_string("email"));
  if (!valid_email(email)) bad_request("Please enter a valid email address.");
  return email;
}

Response signed_in(State& svc, json::object payload, const std::string& token) {
  auto res = Response::json(payload);
  // Callers also put the token in the payload, so it reaches clients that do not use the cookie.
  res.headers.emplace_back("Set-Cookie", session_cookie(svc.gate, token));
  return res;
}

Response handle_register(State& svc, Context& c) {
  const auto& req = c.request;
  const auto& body = c.json();
  auto email = require_valid_email(body);
  auto password = body.required_string("password");
  auto name = body.required_string("name");
  // Counted before the name and password checks and before hashing, so invalid requests use up
  // attempts too.
  limit_attempts(svc, "register", req, email);
  if (auto m = check_name(name); !m.empty()) bad_request(m);
  if (auto m = check_password(password); !m.empty()) bad_request(m);
  // check_name tests the trimmed name; the name is trimmed here as well, so the stored one has no
  // outer blanks.
  name = trim(name);

  // Hashed before the write, so the costly hash does not hold the database writer.
  std::string hash = crypto::hash_password(password);
  std::string user_id = crypto::uuid_v4();
  std::string key = email_key(email);
  // A second account with the same email_key conflicts on email and gets this message; the user
  // row, time zone, workspace and session are written in this one write.
  std::string token = db::conflict_on({"email"}, "An account with this email already exists.", [&] {
    return svc.db.write([&](soci::session& s) {
      insert_user(s, user_id, email, key, name, hash, now_ms());
      // The zone the person signs up from is remembered at once, so their personal workspace
      // starts in it.
      if (auto zone = req.header("X-Time-Zone"); zone && valid_time_zone(*zone)) {
        // Only the id and zone are filled in: the newcomer has no session yet.
        CurrentUser newcomer;
        newcomer.id = user_id;
        newcomer.time_zone = std::string(*zone);
        newcomer.new_time_zone = true;
        remember_time_zone(svc.gate, s, newcomer);
      }
      svc.personal_workspace(s, user_id, name);
      // The session opens in the same write, so the answer signs the newcomer in at once.
      return open_session(s, user_id);
    });
  });
  return signed_in(
      svc,
      {{"user", user_json(user_id, name, email, false)}, {"token", token}, {"consent", consent_json({})}},
      token);
}

Response handle_login(State& svc, Context& c) {
  const auto& req = c.request;
  const auto& body = c.json();
  auto email = trim(body.required_string("email"));
  auto password = body.required_string("password");
  // Only the client address is counted here; per-account guessing is bounded by the failure counts
  // below.
  limit_attempts(svc, "login", req, "");
  std::string key = email_key(email);
  check_password_failures(svc, req, key);
  auto row = svc.db.read([&](soci::session& s) { return user_by_email_key(s, key); });
  // An unknown address and an account without a password get the same answer as a wrong password
  // and count as failures, so the answer does not tell them apart.
  if (!row || !row->password_hash) {
    crypto::burn_password_check(password);
    password_failed(svc, req, key);
    unauthorized("Invalid email or password.");
  }
  if (!crypto::verify_password(*row->password_hash, password)) {
    password_failed(svc, req, key);
    unauthorized("Invalid email or password.");
  }
  password_succeeded(svc, req, key);
  // A separate write after the read, opened only once the password has matched.
  std::string token = svc.db.write([&](soci::session& s) { return open_session(s, row->id); });
  Consent consent{row->consent_analytics, row->consent_ads};
  return signed_in(svc,
                   {{"user", user_json(row->id, row->name, row->email, row->is_admin)},
                    {"token", token},
                    {"consent", consent_json(consent)}},
                   token);
}

Response handle_me(Context& c) {
  // Runs in the route's read transaction but queries nothing: the user and consent come from the
  // signed-in user the request already carries.
  return c.tx([&](soci::session&) {
    const auto& user = c.user;
    Consent consent{user.consent_analytics, user.consent_ads};
    return Response::json(json::object{{"user", user_json(user)}, {"consent", consent_json(consent)}});
  });
}

Response handle_update_me(State& svc, Context& c) {
  // A copy: changes are made on it, and it is what the answer shows.
  auto user = c.user;
  const auto& body = c.json();
  auto name = body.optional_string("name");
  auto email = body.optional_string("email");
  auto current_password = body.optional_string("currentPassword");
  if (name) {
    if (auto m = check_name(*name); !m.empty()) bad_request(m);
    user.name = trim(*name);
  }
  bool new_address = false;
  if (email) {
    *email = trim(*email);
    if (!valid_email(*email)) bad_request("Please enter a valid email address.");
    // Compared exactly, so changing only the case of the address counts as new and needs the
    // password.
    new_address = *email != user.email;
  }
  // Whoever controls the address can reset the password: moving it needs the password, so a
  // stolen session cannot take the account over.
  if (new_address) {
    // API tokens are refused before any password check or count.
    if (user.api_token) forbidden("API tokens cannot change the email address. Please sign in to Chronavel.");
    if (!current_password || current_password->empty())
      bad_request("Please enter your current password to change your email address.");
    verify_current_password(svc, c.request, user, *current_password);
    user.email = *email;
  }
  // Its own transaction, after the password check: hashing must not hold the writer.
  db::conflict_on({"email"}, "That email is already used by another account.", [&] {
    svc.db.write([&](soci::session& s) {
      // Only the sent fields: the copy in `user` may be a moment old.
      std::string key = email_key(user.email);
      long long now = now_ms();
      // The email is written whenever it was sent, even unchanged, which also rewrites its key.
      if (name) set_user_name(s, user.id, user.name, now);
      if (email) set_user_email(s, user.id, user.email, key, now);
      // Reads both back, so the answer holds the row as stored rather than only what this request
      // sent.
      read_name_and_email(s, user.id, user.name, user.email);
      // Reset links mailed before the change stop working.
      if (new_address) void_reset_links(s, user.id, now);
    });
  });
  // Done after the row has changed, never before the write.
  svc.gate.sessions.forget_user(user.id);
  return Response::json(json::object{{"user", user_json(user)}});
}

Response handle_change_password(State& svc, Context& c) {
  const auto& user = c.user;
  const auto& body = c.json();
  auto current = body.required_string("currentPassword");
  auto next = body.required_string("newPassword");
  // The new password is checked first, so a too-short one is refused without verifying or counting
  // the current one.
  if (auto m = check_password(next); !m.empty()) bad_request(m);
  verify_current_password(svc, c.request, user, current);
  // Hashed after verifying, outside the write below.
  std::string hash = crypto::hash_password(next);
  // Every session of the user ends; the caller continues with the fresh token.
  std::string token = svc.db.write([&](soci::session& s) {
    long long now = now_ms();
    set_password_hash(s, user.id, hash, now);
    delete_sessions_of(s, user.id);
    // Open reset links are voided too, so a link mailed earlier cannot replace the new password.
    void_reset_links(s, user.id, now);
    return open_session(s, user.id);
  });
  svc.gate.sessions.forget_user(user.id);
  auto res = Response::json(json::object{{"token", token}});
  // Only callers signed in by cookie get a new cookie; the others take the token from the body.
  if (user.via_cookie) res.headers.emplace_back("Set-Cookie", session_cookie(svc.gate, token));
  return res;
}

Response handle_logout(State& svc, Context& c) {
  const auto& user = c.user;
  // Ends only this request's session; the user's other sessions stay open.
  c.tx([&](soci::session& s) { delete_session(s, user.session_id); });
  svc.gate.sessions.forget_user(user.id);
  auto res = Response::json(json::object{{"ok", true}});
  res.headers.emplace_back("Set-Cookie", cleared_session_cookie(svc.gate));
  return res;
}

Response handle_forgot_password(State& svc, Context& c) {
  const auto& req = c.request;
  const auto& body = c.json();
  auto email = require_valid_email(body);
  // Counts per client address and per e-mail address; then the mail limiter counts per email_key
  // over a whole hour at half the per-minute limit, e.g. 10 a minute gives 5 mails an hour. It
  // counts even for addresses without an account, so the answer is the same.
  limit_attempts(svc, "forgot", req, email);
  // Each request mails the address: however many clients ask, it gets a few an hour at most.
  if (!svc.reset_mail_limiter.allow(email_key(email)))
    throw HttpError(429, "Too many attempts. Please wait a minute and try again.");
  std::string key = email_key(email);
  // Only the hash is stored; the raw token travels only in the mailed link.
  std::string token = crypto::random_token();
  std::string hash = crypto::sha256_hex(token);
  std::optional<std::string> to = svc.db.write([&](soci::session& s) -> std::optional<std::string> {
    auto account = user_by_email_key(s, key);
    // No account: nothing is stored, yet the answer is the same ok.
    if (!account) return std::nullopt;
    long long now = now_ms();
    insert_password_reset(s, hash, account->id, now, now + kResetLifetimeMs);
    return account->email;
  });
  if (to) {
    // Sent after the answer, so neither a slow mail server nor the time it takes tells
    // whether the address has an account.
    std::string link = svc.public_url + "/reset-password?token=" + token;
    // Sent to the address as stored on the account, not as typed.
    svc.mail.enqueue({*to, "Reset your Chronavel password",
                      "Someone asked to reset the password of your Chronavel account.\n\n"
                      "Open this link within one hour to choose a new password:\n\n" +
                          link +
                          "\n\nIf it was not you, ignore this message: your password stays as it is.\n"});
  }
  return Response::json(json::object{{"ok", true}});
}

Response handle_reset_password(State& svc, Context& c) {
  const auto& req = c.request;
  const auto& body = c.json();
  auto token = body.required_string("token");
  auto password = body.required_string("password");
  // Counted per client address only: the request names no account.
  limit_attempts(svc, "reset", req, "");
  if (auto m = check_password(password); !m.empty()) bad_request(m);
  // Hashed before the link is looked up, so the write stays short; an invalid link still pays for
  // the hash.
  std::string hash = crypto::hash_password(password);
  std::string token_hash = crypto::sha256_hex(token);
  std::string user_id;
  bool done = svc.db.write([&](soci::session& s) {
    long long now = now_ms();
    auto owner = reset_link_owner(s, token_hash, now);
    if (!owner) return false;
    user_id = *owner;
    // Every open link of the user, this one included, is marked used, so a link works once.
    void_reset_links(s, user_id, now);
    set_password_hash(s, user_id, hash, now);
    // Whoever held the old password is signed out everywhere.
    delete_sessions_of(s, user_id);
    return true;
  });
  // Unknown, used and expired links all get this one answer.
  if (!done) bad_request("This reset link is invalid or has expired. Please request a new one.");
  svc.gate.sessions.forget_user(user_id);
  return Response::json(json::object{{"ok", true}});
}

Response handle_consent(State& svc, Context& c) {
  const auto& user = c.user;
  const auto& body = c.json();
  auto analytics = body.optional_bool("analytics");
  auto ads = body.optional_bool("ads");
  // Both flags must be sent; neither keeps its old value.
  if (!analytics || !ads) bad_request("analytics and ads are both required.");
  c.tx([&](soci::session& s) { set_consent(s, user.id, *analytics, *ads, now_ms()); });
  svc.gate.sessions.forget_user(user.id);
  return Response::json(json::object{{"consent", consent_json({*analytics, *ads})}});
}

// The account of an address a provider has verified: found, or created with its personal
// workspace and no password (a reset link sets one).
std::string provider_session(State& svc, const oauth::Identity& who) {
  // The lookup and the insert run in one write, retried once below.
  std::string key = email_key(who.email);
  auto attempt = [&] {
    return svc.db.write([&](soci::session& s) {
      auto existing = user_by_email_key(s, key);
      std::string user_id = existing ? existing->id : crypto::uuid_v4();
      if (!existing) {
        // Inserted with a NULL hash, so password sign-in fails for this account.
        insert_user(s, user_id, who.email, key, who.name, std::nullopt, now_ms());
        svc.personal_workspace(s, user_id, who.name);
      }
      return open_session(s, user_id);
    });
  };
  // Two first sign-ins at once: the one that lost the race finds the account the other made.
  try {
    // If the insert conflicts, the retry finds the row the other request made and only opens a
    // session; any other error, or a conflict on the retry, goes on to the caller.
    return db::conflict_on({"email"}, "An account with this email already exists.", attempt);
  } catch (const HttpError& e) {
    if (e.status() != 409) throw;
    return attempt();
  }
}

Response provider_start(State& svc, Context& c, oauth::Provider p) {
  // Both leaving for the provider and coming back count under "provider" per client address.
  limit_attempts(svc, "provider", c.request, "");
  return oauth::begin(svc, c.request, p);
}
Response provider_return(State& svc, Context& c, oauth::Provider p) {
  limit_attempts(svc, "provider", c.request, "");
  return oauth::finish(svc, c.request, p,
                       [&](const oauth::Identity& who) { return provider_session(svc, who); });
}

Response handle_providers(State& svc, Context&) {
  return Response::json(oauth::providers(svc));
}
Response handle_github(State& svc, Context& c) {
  return provider_start(svc, c, oauth::Provider::github);
}
Response handle_google(State& svc, Context& c) {
  return provider_start(svc, c, oauth::Provider::google);
}
Response handle_github_return(State& svc, Context& c) {
  return provider_return(svc, c, oauth::Provider::github);
}
Response handle_google_return(State& svc, Context& c) {
  return provider_return(svc, c, oauth::Provider::google);
}

}  // namespace

std::vector<RouteRule> routes(State& svc) {
  using enum Who;
  // No route here takes a workspace from the request.
  constexpr auto none = WorkspaceFrom::none;
  // Password hashing must not hold a transaction open: those handlers open their own.
  return {
      {{"POST", "/api/auth/register", anyone, none, Tx::own}, with(svc, handle_register)},
      {{"POST", "/api/auth/login", anyone, none, Tx::own}, with(svc, handle_login)},
      {{"GET", "/api/auth/me", signed_in, none, Tx::read}, handle_me},
      {{"PUT", "/api/auth/me", signed_in, none, Tx::own}, with(svc, handle_update_me)},
      {{"PUT", "/api/auth/password", signed_in, none, Tx::own, http::kDefaultBodyLimit, kSessionsOnly},
       with(svc, handle_change_password)},
      {{"POST", "/api/auth/logout", signed_in, none, Tx::write, http::kDefaultBodyLimit, kSessionsOnly},
       with(svc, handle_logout)},
      {{"POST", "/api/auth/forgot-password", anyone, none, Tx::own}, with(svc, handle_forgot_password)},
      {{"POST", "/api/auth/reset-password", anyone, none, Tx::own}, with(svc, handle_reset_password)},
      {{"PUT", "/api/auth/consent", signed_in, none, Tx::write}, with(svc, handle_consent)},
      {{"GET", "/api/auth/providers", anyone, none, Tx::own},
       with(svc, handle_providers),
       http::Execution::inline_io},
      {{"GET", "/api/auth/github", anyone, none, Tx::own},
       with(svc, handle_github),
       http::Execution::inline_io},
      {{"GET", "/api/auth/google", anyone, none, Tx::own},
       with(svc, handle_google),
       http::Execution::inline_io},
      // Calls the provider: off the database threads, like every call to another service.
      {{"GET", "/api/auth/github/callback", anyone, none, Tx::own},
       with(svc, handle_github_return),
       http::Execution::outside},
      {{"GET", "/api/auth/google/callback", anyone, none, Tx::own},
       with(svc, handle_google_return),
       http::Execution::outside},
      {{"GET", "/api/auth/tokens", signed_in, none, Tx::read, http::kDefaultBodyLimit, kSessionsOnly},
       handle_list_tokens},
      {{"POST", "/api/auth/tokens", signed_in, none, Tx::write, http::kDefaultBodyLimit, kSessionsOnly},
       handle_create_token},
      {{"DELETE", "/api/auth/tokens/:id", signed_in, none, Tx::write, http::kDefaultBodyLimit, kSessionsOnly},
       handle_revoke_token},
  };
}

}  // namespace chronavel::account
