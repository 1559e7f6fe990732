// Accounts over real HTTP: registration, sign-in by token and by cookie, profile, password
// change and reset, consent.
#include <future>

#include "test_support.hpp"

namespace chronavel::testing {
namespace {

using boost::json::value;

// Adds nothing of its own; BackendTest supplies svc() for each backend.
class AccountApi : public BackendTest {};

// Keeps only the name=value part of Set-Cookie, dropping the attributes after the first ';', ready
// to send back in a Cookie header. Without a ';', find gives npos and substr keeps the whole
// header.
std::string cookie_of(const Reply& r) {
  auto set = r.header("set-cookie");
  auto semi = set.find(';');
  return set.substr(0, semi);
}

TEST_P(AccountApi, RegisterSignsInAndCreatesPersonalWorkspace) {
  // The mixed-case address matters below, where registering the upper-case form must collide with
  // this one.
  auto email = unique_email("Mixed.Case");
  auto r = svc().request("POST", "/api/auth/register",
                         value{{"email", email}, {"password", "longenough"}, {"name", "  Ann  "}});
  ASSERT_EQ(r.status, 200) << r.body;
  auto j = r.json();
  EXPECT_EQ(j.at("user").at("name"), "Ann");
  EXPECT_EQ(j.at("user").at("isAdmin"), false);
  // A new account starts with both consents off.
  EXPECT_EQ(j.at("consent"), (value{{"analytics", false}, {"ads", false}}));
  std::string token(j.at("token").as_string());
  // The session also arrives as a cookie the page's scripts cannot read; the token in the body is
  // a separate bearer credential.
  EXPECT_NE(r.header("set-cookie").find("HttpOnly"), std::string::npos);
  EXPECT_NE(r.header("set-cookie").find("SameSite=Lax"), std::string::npos);

  auto me = svc().request("GET", "/api/auth/me", "", {{"Authorization", "Bearer " + token}});
  ASSERT_EQ(me.status, 200);
  EXPECT_EQ(me.json().at("user").at("email").as_string(), email);

  // Registration also creates exactly one workspace: personal, owned by the new user, with one
  // member and CZK as its currency.
  auto ws =
      svc().request("GET", "/api/workspaces", "", {{"Authorization", "Bearer " + token}}).json().as_array();
  ASSERT_EQ(ws.size(), 1u);
  EXPECT_EQ(ws[0].at("personal"), true);
  EXPECT_EQ(ws[0].at("role"), "owner");
  EXPECT_EQ(ws[0].at("memberCount"), 1);
  EXPECT_EQ(ws[0].at("currency"), "CZK");

  // The same address in other letter case is the same account.
  std::string upper = email;
  // Upper-cases byte by byte. The cast to unsigned char keeps toupper away from negative values,
  // for which it is undefined.
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto again = svc().request("POST", "/api/auth/register",
                             value{{"email", upper}, {"password", "longenough"}, {"name", "Other"}});
  // 409 for the upper-case form, while signing in with it succeeds: addresses compare without
  // regard to case in both calls.
  EXPECT_EQ(again.status, 409);
  auto login = svc().request("POST", "/api/auth/login", value{{"email", upper}, {"password", "longenough"}});
  EXPECT_EQ(login.status, 200);
}

TEST_P(AccountApi, RefusesBadInputWithReadableMessages) {
  // Bodies are raw strings, so malformed JSON and non-object bodies can be sent exactly as
  // written.
  struct Case {
    const char* path;
    std::string body;
    int status;
  };
  // In order: not JSON, an array, no name, a bad address, a short password, a blank name, a
  // numeric password, an unknown account (401), a missing password, and an unknown reset token.
  const std::vector<Case> cases = {
      {"/api/auth/register", "not json", 400},
      {"/api/auth/register", "[1,2]", 400},
      {"/api/auth/register", R"({"email":"a@b.org","password":"longenough"})", 400},
      {"/api/auth/register", R"({"email":"not-an-address","password":"longenough","name":"A"})", 400},
      {"/api/auth/register", R"({"email":"a@b.org","password":"short","name":"A"})", 400},
      {"/api/auth/register", R"({"email":"a@b.org","password":"longenough","name":"   "})", 400},
      {"/api/auth/register", R"({"email":"a@b.org","password":12345678,"name":"A"})", 400},
      {"/api/auth/login", R"({"email":"nobody@example.org","password":"whatever1"})", 401},
      {"/api/auth/login", R"({"email":"nobody@example.org"})", 400},
      {"/api/auth/reset-password", R"({"token":"made-up","password":"longenough"})", 400},
  };
  for (const auto& c : cases) {
    auto r = svc().request("POST", c.path, c.body);
    EXPECT_EQ(r.status, c.status) << c.path << " " << c.body << " -> " << r.body;
    auto j = r.json();
    // Every error body repeats the HTTP status as statusCode and carries a non-empty
    // statusMessage.
    EXPECT_EQ(j.at("statusCode"), c.status);
    EXPECT_FALSE(j.at("statusMessage").as_string().empty());
  }
  // No credentials and a forged bearer token are both 401.
  EXPECT_EQ(svc().request("GET", "/api/auth/me").status, 401);
  EXPECT_EQ(svc().request("GET", "/api/auth/me", "", {{"Authorization", "Bearer forged"}}).status, 401);
}

TEST_P(AccountApi, WrongPasswordIsRefused) {
  auto a = sign_up(svc());
  auto r =
      svc().request("POST", "/api/auth/login", value{{"email", a.email}, {"password", "wrong password"}});
  EXPECT_EQ(r.status, 401);
  EXPECT_EQ(r.json().at("statusMessage"), "Invalid email or password.");
}

// A cookie session may read without an Origin header, but a write needs Origin equal to the
// service's own URL. A missing or foreign Origin gets 403 and the name stays as it was.
TEST_P(AccountApi, CookieSessionNeedsTrustedOriginForWrites) {
  auto a = sign_up(svc());
  auto login =
      svc().request("POST", "/api/auth/login", value{{"email", a.email}, {"password", "correct horse"}});
  std::string cookie = cookie_of(login);
  // rfind with position 0 only matches at the start, so this checks the cookie's name prefix.
  ASSERT_EQ(cookie.rfind("chronavel_session=", 0), 0u);

  EXPECT_EQ(svc().request("GET", "/api/auth/me", "", {{"Cookie", cookie}}).status, 200);
  value change{{"name", "Renamed"}};
  EXPECT_EQ(svc().request("PUT", "/api/auth/me", change, {{"Cookie", cookie}}).status, 403);
  EXPECT_EQ(
      svc()
          .request("PUT", "/api/auth/me", change, {{"Cookie", cookie}, {"Origin", "https://evil.example"}})
          .status,
      403);
  auto ok = svc().request("PUT", "/api/auth/me", change, {{"Cookie", cookie}, {"Origin", svc().url()}});
  EXPECT_EQ(ok.status, 200) << ok.body;
  EXPECT_EQ(ok.json().at("user").at("name"), "Renamed");
  // A bearer token is not sent by browsers on their own: no origin check.
  EXPECT_EQ(svc().request("PUT", "/api/auth/me", value{{"name", "Again"}}, a.auth()).status, 200);

  // Logout answers with a cookie carrying Max-Age=0 and ends only the session behind that cookie.
  auto out = svc().request("POST", "/api/auth/logout", "", {{"Cookie", cookie}, {"Origin", svc().url()}});
  EXPECT_EQ(out.status, 200);
  EXPECT_NE(out.header("set-cookie").find("Max-Age=0"), std::string::npos);
  EXPECT_EQ(svc().request("GET", "/api/auth/me", "", {{"Cookie", cookie}}).status, 401);
  EXPECT_EQ(svc().request("GET", "/api/auth/me", "", a.auth()).status, 200) << "other sessions stay";
}

TEST_P(AccountApi, PasswordChangeReplacesEverySession) {
  auto a = sign_up(svc());
  // A second, independent session for the same account, which the change must end too.
  auto second =
      svc().request("POST", "/api/auth/login", value{{"email", a.email}, {"password", "correct horse"}});
  std::string other = std::string(second.json().at("token").as_string());

  auto wrong =
      svc().request("PUT", "/api/auth/password",
                    value{{"currentPassword", "not it at all"}, {"newPassword", "brand new pass"}}, a.auth());
  // A wrong current password is refused with 400 and ends nothing; the later checks show both
  // sessions were still live.
  EXPECT_EQ(wrong.status, 400);
  auto r =
      svc().request("PUT", "/api/auth/password",
                    value{{"currentPassword", "correct horse"}, {"newPassword", "brand new pass"}}, a.auth());
  ASSERT_EQ(r.status, 200) << r.body;
  // The successful change hands back a fresh token, the only session still accepted; both earlier
  // ones get 401.
  std::string fresh(r.json().at("token").as_string());
  EXPECT_EQ(svc().request("GET", "/api/auth/me", "", {{"Authorization", "Bearer " + fresh}}).status, 200);
  EXPECT_EQ(svc().request("GET", "/api/auth/me", "", a.auth()).status, 401);
  EXPECT_EQ(svc().request("GET", "/api/auth/me", "", {{"Authorization", "Bearer " + other}}).status, 401);
  EXPECT_EQ(svc()
                .request("POST", "/api/auth/login", value{{"email", a.email}, {"password", "brand new pass"}})
                .status,
            200);
}

TEST_P(AccountApi, PasswordResetThroughTheOutbox) {
  auto a = sign_up(svc());
  auto unknown = svc().request("POST", "/api/auth/forgot-password", value{{"email", unique_email("ghost")}});
  auto known = svc().request("POST", "/api/auth/forgot-password", value{{"email", a.email}});
  EXPECT_EQ(unknown.status, 200);
  EXPECT_EQ(known.status, 200);
  // Compared byte for byte, so even wording or extra fields may not differ between a known and an
  // unknown address.
  EXPECT_EQ(unknown.body, known.body) << "the answer must not tell whether the account exists";

  auto mail = last_mail_to(svc(), a.email);
  // The link is built on the service's own URL; the token is cut from just after "token=" in that
  // link up to the line break.
  auto at = mail.find(svc().url() + "/reset-password?token=");
  ASSERT_NE(at, std::string::npos) << mail;
  auto start = mail.find("token=", at) + 6;
  std::string token = mail.substr(start, mail.find_first_of("\r\n", start) - start);

  // A too-short password is refused without using up the link, which the next request proves by
  // succeeding with the same token.
  EXPECT_EQ(svc()
                .request("POST", "/api/auth/reset-password", value{{"token", token}, {"password", "short"}})
                .status,
            400);
  auto done = svc().request("POST", "/api/auth/reset-password",
                            value{{"token", token}, {"password", "reset and new"}});
  ASSERT_EQ(done.status, 200) << done.body;
  EXPECT_EQ(svc().request("GET", "/api/auth/me", "", a.auth()).status, 401) << "old sessions end";
  EXPECT_EQ(
      svc()
          .request("POST", "/api/auth/reset-password", value{{"token", token}, {"password", "once again!"}})
          .status,
      400)
      << "a link works once";
  EXPECT_EQ(svc()
                .request("POST", "/api/auth/login", value{{"email", a.email}, {"password", "reset and new"}})
                .status,
            200);

  // A link older than an hour is refused.
  svc().request("POST", "/api/auth/forgot-password", value{{"email", a.email}});
  // A fresh link for the expiry check, the only unused one left after the successful reset above.
  mail = last_mail_to(svc(), a.email);
  start = mail.find("token=") + 6;
  std::string late = mail.substr(start, mail.find_first_of("\r\n", start) - start);
  // Moves the unused link's expiry to 1, long in the past, straight in the database, instead of
  // waiting an hour.
  svc().db().write([&](soci::session& s) {
    s << "UPDATE password_resets SET expires_at = 1 WHERE user_id = :u AND used_at IS NULL", soci::use(a.id);
  });
  EXPECT_EQ(
      svc()
          .request("POST", "/api/auth/reset-password", value{{"token", late}, {"password", "too late now"}})
          .status,
      400);
}

TEST_P(AccountApi, ProfileAndConsent) {
  auto a = sign_up(svc());
  auto b = sign_up(svc());
  auto taken = svc().request("PUT", "/api/auth/me",
                             value{{"email", b.email}, {"currentPassword", "correct horse"}}, a.auth());
  // Moving to another account's address conflicts with 409.
  EXPECT_EQ(taken.status, 409);
  // A 101-character name is refused with 400.
  auto bad = svc().request("PUT", "/api/auth/me", value{{"name", std::string(101, 'x')}}, a.auth());
  EXPECT_EQ(bad.status, 400);
  auto moved = unique_email("moved");
  // The name and the address change together in one call when the current password is given.
  auto ok = svc().request("PUT", "/api/auth/me",
                          value{{"email", moved}, {"name", "New Name"}, {"currentPassword", "correct horse"}},
                          a.auth());
  ASSERT_EQ(ok.status, 200);
  EXPECT_EQ(ok.json().at("user").at("email").as_string(), moved);

  // Consent values must be booleans: "yes" is refused, true and false are stored.
  EXPECT_EQ(
      svc().request("PUT", "/api/auth/consent", value{{"analytics", "yes"}, {"ads", false}}, a.auth()).status,
      400);
  EXPECT_EQ(
      svc().request("PUT", "/api/auth/consent", value{{"analytics", true}, {"ads", false}}, a.auth()).status,
      200);
  auto me = svc().request("GET", "/api/auth/me", "", a.auth()).json();
  EXPECT_EQ(me.at("consent"), (value{{"analytics", true}, {"ads", false}}));
  // Signing in at the new address returns the stored consent too.
  auto login =
      svc().request("POST", "/api/auth/login", value{{"email", moved}, {"password", "correct horse"}}).json();
  EXPECT_EQ(login.at("consent").at("analytics"), true);
}

TEST_P(AccountApi, ConcurrentRegistrationsOfOneAddressLetExactlyOneIn) {
  auto email = unique_email("race");
  // Registers a fixed address, used only after the loop to show the plain sequential case: 200,
  // then 409.
  auto attempt = [&] {
    return svc()
        .request("POST", "/api/auth/register",
                 value{{"email", email}, {"password", "longenough"}, {"name", "Racer"}})
        .status;
  };
  // Each round races two registrations of a fresh address on their own threads.
  for (int round = 0; round < 3; ++round) {
    auto address = unique_email("race");
    auto go = [&] {
      return svc()
          .request("POST", "/api/auth/register",
                   value{{"email", address}, {"password", "longenough"}, {"name", "Racer"}})
          .status;
    };
    auto f1 = std::async(std::launch::async, go);
    auto f2 = std::async(std::launch::async, go);
    // A multiset compares without regard to order, so it doesn't matter which thread won; exactly
    // one 200 and one 409 pass.
    std::multiset<int> statuses{f1.get(), f2.get()};
    EXPECT_EQ(statuses, (std::multiset<int>{200, 409}));
  }
  EXPECT_EQ(attempt(), 200);
  EXPECT_EQ(attempt(), 409);
}

TEST_P(AccountApi, ProviderSignInIsNotConfigured) {
  // A browser that follows a stale button lands on the sign-in page with a reason it can show.
  auto r = svc().request("GET", "/api/auth/github");
  // The unconfigured provider redirects with 302 instead of answering with an error body.
  EXPECT_EQ(r.status, 302);
  EXPECT_EQ(r.header("location"), "/login?error=not_configured&provider=github");
}

INSTANTIATE_TEST_SUITE_P(Backends, AccountApi, ::testing::ValuesIn(backends()));

// No trusted proxy, so every request counts for loopback. Failures count even for an unknown
// address: three 401 answers, then 429.
TEST(AccountLimits, SignInAttemptsAreRateLimited) {
  Config config;
  config.auth_rate_limit = 3;
  TestService svc("sqlite", config);
  value body{{"email", "someone@example.org"}, {"password", "guessing1"}};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(svc.request("POST", "/api/auth/login", body).status, 401);
  auto limited = svc.request("POST", "/api/auth/login", body);
  EXPECT_EQ(limited.status, 429);
  EXPECT_FALSE(limited.json().at("statusMessage").as_string().empty());
}

}  // namespace
}  // namespace chronavel::testing
