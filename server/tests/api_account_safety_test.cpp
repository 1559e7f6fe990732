// Account takeover, reset links, password guessing and client addresses behind proxies.
#include "test_support.hpp"

namespace chronavel::testing {
namespace {

using boost::json::value;

class AccountSafety : public BackendTest {
 protected:
  // Asks for a reset mail, then cuts the token out of the newest mail to that address. The token
  // starts just past "token=", which is six characters, hence the += 6. It ends at the next line
  // break. If no break follows, find_first_of yields npos, and substr then takes the rest of the
  // mail.
  std::string reset_token(const std::string& email) {
    EXPECT_EQ(svc().request("POST", "/api/auth/forgot-password", value{{"email", email}}).status, 200);
    auto mail = last_mail_to(svc(), email);
    auto start = mail.find("token=");
    EXPECT_NE(start, std::string::npos) << mail;
    start += 6;
    return mail.substr(start, mail.find_first_of("\r\n", start) - start);
  }
  // Returns only the status: 200 means the link was accepted and 400 means it was refused, as the
  // tests below expect.
  int reset(const std::string& token, const std::string& password) {
    return svc()
        .request("POST", "/api/auth/reset-password", value{{"token", token}, {"password", password}})
        .status;
  }
};

// A stolen session alone can neither move the address nor, through it, reset the password.
TEST_P(AccountSafety, StolenSessionCannotTakeTheAccountOver) {
  auto victim = sign_up(svc());
  auto thief_address = unique_email("thief");
  // Three tries at moving the address with the session alone: no password field, an empty one and
  // a wrong one. Each must be refused with 400 and a readable message, not applied.
  for (const auto& body :
       {value{{"email", thief_address}}, value{{"email", thief_address}, {"currentPassword", ""}},
        value{{"email", thief_address}, {"currentPassword", "guess one two"}}}) {
    auto r = svc().request("PUT", "/api/auth/me", body, victim.auth());
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_FALSE(r.json().at("statusMessage").as_string().empty());
  }
  // After all three refusals the address on record is still the owner's.
  EXPECT_EQ(svc().request("GET", "/api/auth/me", "", victim.auth()).json().at("user").at("email").as_string(),
            victim.email);
  // A reset asked for the thief's address sends nothing there, which shows the account never moved
  // to it.
  svc().request("POST", "/api/auth/forgot-password", value{{"email", thief_address}});
  EXPECT_EQ(last_mail_to(svc(), thief_address), "");
  // The name alone, and the same address, still need no password; the owner can move it.
  EXPECT_EQ(
      svc()
          .request("PUT", "/api/auth/me", value{{"name", "Renamed"}, {"email", victim.email}}, victim.auth())
          .status,
      200);
  // With the right current password the owner's own move succeeds; "correct horse" is the password
  // these accounts log in with.
  auto moved = unique_email("moved");
  EXPECT_EQ(svc()
                .request("PUT", "/api/auth/me", value{{"email", moved}, {"currentPassword", "correct horse"}},
                         victim.auth())
                .status,
            200);
}

TEST_P(AccountSafety, ResetLinksAreVoidAfterAnyUseAndAfterAPasswordChange) {
  auto a = sign_up(svc());
  // Two requests give two distinct tokens, and both are outstanding before either is used.
  auto first = reset_token(a.email);
  auto second = reset_token(a.email);
  ASSERT_NE(first, second);
  EXPECT_EQ(reset(second, "chosen by link"), 200);
  EXPECT_EQ(reset(first, "an older link"), 400) << "using one link voids the others";

  // Taken before the settings change, so this link is still outstanding when the password changes.
  auto pending = reset_token(a.email);
  auto login =
      svc().request("POST", "/api/auth/login", value{{"email", a.email}, {"password", "chosen by link"}});
  // The reset has ended the account's earlier sessions (see PasswordResetThroughTheOutbox), so the
  // change runs on this fresh login's token.
  std::string token(login.json().at("token").as_string());
  ASSERT_EQ(svc()
                .request("PUT", "/api/auth/password",
                         value{{"currentPassword", "chosen by link"}, {"newPassword", "changed in settings"}},
                         {{"Authorization", "Bearer " + token}})
                .status,
            200);
  EXPECT_EQ(reset(pending, "from a stale mail"), 400) << "a password change voids outstanding links";
  EXPECT_EQ(
      svc()
          .request("POST", "/api/auth/login", value{{"email", a.email}, {"password", "changed in settings"}})
          .status,
      200);
}

// Runs every TEST_P of this suite once per entry of backends(), each against its own svc().
INSTANTIATE_TEST_SUITE_P(Backends, AccountSafety, ::testing::ValuesIn(backends()));

// A service behind a proxy on loopback, so each test request can come "from" its own address.
Config behind_proxy(int limit) {
  Config c;
  c.auth_rate_limit = limit;
  c.trusted_proxies = {"127.0.0.0/8"};
  return c;
}
// Appends the forwarded header to any headers given, such as a session's auth(), so one request
// can carry both.
Headers from(const std::string& address, Headers more = {}) {
  more.emplace_back("X-Forwarded-For", address);
  return more;
}

TEST(AccountGuessing, WrongPasswordsFromOneAddressDoNotLockTheOwnerOut) {
  TestService svc("sqlite", behind_proxy(3));
  auto owner = sign_up(svc);
  value wrong{{"email", owner.email}, {"password", "guessing!"}};
  value right{{"email", owner.email}, {"password", "correct horse"}};
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(svc.request("POST", "/api/auth/login", wrong, from("203.0.113.7")).status, 401);
  // The fourth request from the guessing address gets 429 even with the right password. So the
  // count is kept per client address and checked before the password is.
  EXPECT_EQ(svc.request("POST", "/api/auth/login", right, from("203.0.113.7")).status, 429)
      << "the guessing address is stopped, even with the right password";
  EXPECT_EQ(svc.request("POST", "/api/auth/login", right, from("198.51.100.20")).status, 200)
      << "the owner from another address signs in";
  // A failure or two of the owner's own do not stop them either.
  EXPECT_EQ(svc.request("POST", "/api/auth/login", wrong, from("198.51.100.20")).status, 401);
  // One failure from the owner's address stays under the limit of 3, so the right password still
  // signs in.
  EXPECT_EQ(svc.request("POST", "/api/auth/login", right, from("198.51.100.20")).status, 200);
}

TEST(AccountGuessing, PasswordChangeIsLimitedLikeSignIn) {
  TestService svc("sqlite", behind_proxy(3));
  auto a = sign_up(svc);
  value wrong{{"currentPassword", "guessing!"}, {"newPassword", "whatever new"}};
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(svc.request("PUT", "/api/auth/password", wrong, from("203.0.113.7", a.auth())).status, 400);
  // The fourth wrong guess from the same address is refused as too many.
  auto limited = svc.request("PUT", "/api/auth/password", wrong, from("203.0.113.7", a.auth()));
  EXPECT_EQ(limited.status, 429);
  EXPECT_FALSE(limited.json().at("statusMessage").as_string().empty());
  // Guessing through the address change is counted the same way.
  EXPECT_EQ(
      svc.request("PUT", "/api/auth/me", value{{"email", unique_email()}, {"currentPassword", "guessing!"}},
                  from("203.0.113.7", a.auth()))
          .status,
      429);
}

// Both services use a limit of 2, so the third failure from one client is the first refused.
TEST(AccountGuessing, ForwardedForIsReadFromTrustedProxiesOnly) {
  // Without a trusted proxy the header is the client's own claim: every guess counts for loopback.
  Config plain;
  plain.auth_rate_limit = 2;
  TestService direct("sqlite", plain);
  auto owner = sign_up(direct);
  value wrong{{"email", owner.email}, {"password", "guessing!"}};
  EXPECT_EQ(direct.request("POST", "/api/auth/login", wrong, from("203.0.113.1")).status, 401);
  EXPECT_EQ(direct.request("POST", "/api/auth/login", wrong, from("203.0.113.2")).status, 401);
  // Three different claimed addresses still hit 429 on the third try, because without trusted
  // proxies every request counts for loopback.
  EXPECT_EQ(direct.request("POST", "/api/auth/login", wrong, from("203.0.113.3")).status, 429);

  // Behind a trusted proxy the nearest untrusted hop is the client; what it claims further left
  // is ignored.
  TestService proxied("sqlite", behind_proxy(2));
  auto b = sign_up(proxied);
  value guess{{"email", b.email}, {"password", "guessing!"}};
  EXPECT_EQ(proxied.request("POST", "/api/auth/login", guess, from("1.1.1.1, 203.0.113.9")).status, 401);
  EXPECT_EQ(proxied.request("POST", "/api/auth/login", guess, from("2.2.2.2, 203.0.113.9, 127.0.0.5")).status,
            401);
  EXPECT_EQ(proxied.request("POST", "/api/auth/login", guess, from("3.3.3.3, 203.0.113.9")).status, 429);
  // A different client address has its own full allowance, so the owner signs in.
  EXPECT_EQ(proxied
                .request("POST", "/api/auth/login", value{{"email", b.email}, {"password", "correct horse"}},
                         from("203.0.113.10"))
                .status,
            200);
}

TEST(AccountGuessing, AnInvalidTrustedProxyStopsTheStart) {
  Config c;
  // A /33 prefix exceeds the 32 bits of an IPv4 address, so the service constructor throws.
  c.trusted_proxies = {"10.0.0.0/33"};
  EXPECT_THROW(TestService("sqlite", c), std::exception);
}

}  // namespace
}  // namespace chronavel::testing
