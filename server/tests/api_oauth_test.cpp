// Signing in with GitHub or Google against a small stand-in provider on 127.0.0.1 that speaks
// the authorization-code flow with PKCE: the service's side is exercised over real HTTP.
#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include <sodium.h>
#include <boost/asio.hpp>
#include <boost/beast.hpp>

#include "account/oauth.hpp"
#include "test_support.hpp"

namespace chronavel::testing {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using boost::json::value;
using tcp = asio::ip::tcp;

// Turns '+' into a space and each %XX into the byte with that hex value; a '%' without two
// characters after it is kept as is. Example: "a%2Fb+c" becomes "a/b c".
std::string url_decode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+')
      out += ' ';
    else if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else
      out += s[i];
  }
  return out;
}

// Splits on '&' and each pair at its first '='; both sides are decoded, a pair without '=' is
// dropped and a repeated key keeps its last value. Example: "code=x&state=y" gives code to x and
// state to y.
std::map<std::string, std::string> parse_form(std::string_view s) {
  std::map<std::string, std::string> out;
  while (!s.empty()) {
    auto amp = s.find('&');
    auto pair = s.substr(0, amp);
    auto eq = pair.find('=');
    if (eq != std::string_view::npos) out[url_decode(pair.substr(0, eq))] = url_decode(pair.substr(eq + 1));
    s = amp == std::string_view::npos ? std::string_view{} : s.substr(amp + 1);
  }
  return out;
}

// Parameters after the first '?' of a URL, or none when it has no query.
std::map<std::string, std::string> query_of(const std::string& url) {
  auto q = url.find('?');
  return q == std::string::npos ? std::map<std::string, std::string>{}
                                : parse_form(std::string_view(url).substr(q + 1));
}

// The PKCE S256 transform: the SHA-256 of the verifier in unpadded URL-safe base64. The 32-byte
// digest gives 43 characters, which fit the 64-byte buffer with its terminating zero.
std::string s256(const std::string& verifier) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size());
  char out[64];
  sodium_bin2base64(out, sizeof out, digest, sizeof digest, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  return out;
}

// The person at the provider: who they are and whether the provider verified their address.
struct Person {
  std::string email;
  bool verified = true;
  std::string name = "Octo Cat";
  bool oversized = false;  // the profile answer is larger than any real one
};

// A provider of our own: /authorize (answers the browser's visit with the code at once),
// /token (checks client, redirect and PKCE), /user and /user/emails (GitHub's shape) and
// /userinfo (Google's shape).
class FakeProvider {
 public:
  // Port 0 lets the system pick a free port, read back before the serving thread starts; acceptor_
  // can use ioc_ here because ioc_ is declared, and so built, first.
  FakeProvider() : acceptor_(ioc_, {asio::ip::make_address("127.0.0.1"), 0}) {
    port_ = acceptor_.local_endpoint().port();
    thread_ = std::thread([this] { serve(); });
  }
  // accept() blocks, so after setting stop_ the destructor connects once to wake it; serve() then
  // sees stop_ and returns, letting join() finish. A failed connect is ignored.
  ~FakeProvider() {
    stop_ = true;
    try {
      asio::io_context io;
      tcp::socket s(io);
      s.connect({asio::ip::make_address("127.0.0.1"), port_});
    } catch (...) {
    }
    thread_.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // The person handed out by the next /authorize; it stays until replaced, so several sign-ins in
  // a row get the same person.
  void next(Person p) {
    std::lock_guard lock(mutex_);
    next_ = std::move(p);
  }
  // Counts every POST to /token, refused ones included, so a test can check that no code was
  // traded.
  int token_calls() const { return token_calls_; }

 private:
  // What /authorize remembered for a code, checked when the code is traded at /token.
  struct Grant {
    Person person;
    std::string challenge, redirect_uri;
  };

  // Serves one request per connection, one connection at a time; a failed accept or read just
  // moves on to the next, and the socket closes when it leaves scope.
  void serve() {
    while (!stop_) {
      tcp::socket socket(ioc_);
      boost::system::error_code ec;
      acceptor_.accept(socket, ec);
      if (ec || stop_) continue;
      beast::flat_buffer buffer;
      bhttp::request<bhttp::string_body> req;
      bhttp::read(socket, buffer, req, ec);
      if (ec) continue;
      auto res = answer(req);
      res.prepare_payload();
      bhttp::write(socket, res, ec);
    }
  }

  bhttp::response<bhttp::string_body> answer(const bhttp::request<bhttp::string_body>& req) {
    // The lock guards next_, the grants and the tokens, since next() runs on the test's thread
    // while this runs on the serving thread.
    std::lock_guard lock(mutex_);
    std::string target(req.target());
    std::string path = target.substr(0, target.find('?'));
    bhttp::response<bhttp::string_body> res{bhttp::status::ok, 11};
    res.set(bhttp::field::content_type, "application/json");
    auto fail = [&](int status, const std::string& error) {
      res.result(status);
      res.body() = boost::json::serialize(value{{"error", error}});
      return res;
    };
    // Checks the client, response type and PKCE fields and that a state is present, then redirects
    // straight to redirect_uri with a new code and the state unchanged; redirect_uri itself is
    // only stored here and compared at /token.
    if (path == "/authorize") {
      auto q = query_of(target);
      if (q["client_id"] != "the-client" || q["response_type"] != "code" ||
          q["code_challenge_method"] != "S256" || q["code_challenge"].empty() || q["state"].empty())
        return fail(400, "invalid_request");
      // One counter numbers both codes and tokens, so no two are alike.
      std::string code = "code-" + std::to_string(++counter_);
      grants_[code] = {next_, q["code_challenge"], q["redirect_uri"]};
      res.result(bhttp::status::found);
      res.set(bhttp::field::location, q["redirect_uri"] + "?code=" + code + "&state=" + q["state"]);
      return res;
    }
    // The code is looked up and erased before the client is checked, so even a request refused for
    // its client spends the code; then redirect_uri must match and the verifier must hash to the
    // stored challenge.
    if (path == "/token" && req.method() == bhttp::verb::post) {
      ++token_calls_;
      auto f = parse_form(req.body());
      auto it = grants_.find(f["code"]);
      if (it == grants_.end() || f["grant_type"] != "authorization_code") return fail(400, "invalid_grant");
      Grant grant = it->second;
      grants_.erase(it);  // a code works once
      if (f["client_id"] != "the-client" || f["client_secret"] != "the-secret")
        return fail(401, "invalid_client");
      if (f["redirect_uri"] != grant.redirect_uri || s256(f["code_verifier"]) != grant.challenge)
        return fail(400, "invalid_grant");
      std::string token = "token-" + std::to_string(++counter_);
      tokens_[token] = grant.person;
      res.body() = boost::json::serialize(value{{"access_token", token}, {"token_type", "bearer"}});
      return res;
    }
    // Every other path needs a token issued by /token: rfind(..., 0) == 0 tests for the "Bearer "
    // prefix and substr(7) drops its seven characters; anything else looks up an empty key and
    // gets 401.
    std::string auth(req[bhttp::field::authorization]);
    auto who = tokens_.find(auth.rfind("Bearer ", 0) == 0 ? auth.substr(7) : "");
    if (who == tokens_.end()) return fail(401, "bad token");
    const Person& p = who->second;
    // 2 << 20 is 2,097,152, the length of the name in the oversized profile.
    if (p.oversized && path == "/user")
      res.body() = boost::json::serialize(value{{"login", "octo"}, {"name", std::string(2 << 20, 'a')}});
    else if (path == "/user")
      res.body() = boost::json::serialize(value{{"login", "octo"}, {"name", p.name}});
    else if (path == "/user/emails")
      res.body() =
          boost::json::serialize(value{{{"email", "old-" + p.email}, {"primary", false}, {"verified", false}},
                                       {{"email", p.email}, {"primary", true}, {"verified", p.verified}}});
    else if (path == "/userinfo")
      res.body() =
          boost::json::serialize(value{{"email", p.email}, {"email_verified", p.verified}, {"name", p.name}});
    else
      return fail(404, "not found");
    return res;
  }

  asio::io_context ioc_;
  tcp::acceptor acceptor_;
  std::uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  Person next_;
  std::map<std::string, Grant> grants_;
  std::map<std::string, Person> tokens_;
  int counter_ = 0;
  // Atomic because token_calls() reads it from the test's thread without the lock.
  std::atomic<int> token_calls_{0};
};

// Status and Location of a GET to the stand-in provider, as a browser would follow it.
std::pair<int, std::string> visit(const std::string& url) {
  auto rest = url.substr(std::string("http://").size());
  auto slash = rest.find('/');
  auto hostport = rest.substr(0, slash);
  auto colon = hostport.find(':');
  asio::io_context io;
  tcp::socket socket(io);
  socket.connect({asio::ip::make_address(hostport.substr(0, colon)),
                  static_cast<std::uint16_t>(std::stoi(hostport.substr(colon + 1)))});
  bhttp::request<bhttp::empty_body> req{bhttp::verb::get, rest.substr(slash), 11};
  req.set(bhttp::field::host, hostport);
  bhttp::write(socket, req);
  beast::flat_buffer buffer;
  bhttp::response<bhttp::string_body> res;
  bhttp::read(socket, buffer, res);
  return {static_cast<int>(res.result_int()), std::string(res[bhttp::field::location])};
}

// Reads the Set-Cookie value as newline-separated lines and returns the first one starting with
// name=, cut at its first ';', ready to send back in a Cookie header; empty when absent. Example:
// "a=1; Path=/" gives "a=1".
std::string cookie_named(const Reply& r, const std::string& name) {
  std::string all = r.header("set-cookie");
  size_t at = 0;
  while (at < all.size()) {
    auto end = all.find('\n', at);
    auto line = all.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (line.rfind(name + "=", 0) == 0) return line.substr(0, line.find(';'));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return {};
}

// Parameterized by database name. fake_ is declared before svc_, so it is listening by the time
// config() asks it for its base URL.
class OAuthApi : public ::testing::TestWithParam<std::string> {
 protected:
  OAuthApi() : svc_(GetParam(), config()) {}

  // Both providers share the client credentials and the provider's /authorize and /token; GitHub
  // reads /user and /user/emails, Google /userinfo.
  Config config() {
    Config c;
    for (auto* p : {&c.github, &c.google}) {
      p->client_id = "the-client";
      p->client_secret = "the-secret";
      p->authorize_url = fake_.base() + "/authorize";
      p->token_url = fake_.base() + "/token";
    }
    c.github.user_url = fake_.base() + "/user";
    c.github.emails_url = fake_.base() + "/user/emails";
    c.google.user_url = fake_.base() + "/userinfo";
    return c;
  }

  struct Started {
    std::string browser_cookie;                // "chronavel_oauth=…"
    std::string callback;                      // the service path the provider sends the browser back to
    std::map<std::string, std::string> asked;  // what the service asked the provider for
  };

  // The browser opens the service's entry point and follows it to the provider and back.
  Started start(const std::string& provider, const std::string& query = "") {
    // The entry point must answer 302 to the provider and set an HttpOnly chronavel_oauth cookie;
    // visit() then plays the browser's trip to the provider, which must redirect back to the
    // service, and callback keeps the path after svc_.url().
    auto r = svc_.request("GET", "/api/auth/" + provider + query);
    EXPECT_EQ(r.status, 302) << r.body;
    Started s;
    s.browser_cookie = cookie_named(r, "chronavel_oauth");
    EXPECT_NE(r.header("set-cookie").find("HttpOnly"), std::string::npos);
    s.asked = query_of(r.header("location"));
    auto [status, back] = visit(r.header("location"));
    EXPECT_EQ(status, 302);
    EXPECT_EQ(back.rfind(svc_.url(), 0), 0u) << back;
    s.callback = back.substr(svc_.url().size());
    return s;
  }

  // "use-own" means the cookie from start(); an empty string sends no Cookie header and any other
  // value is sent as given.
  Reply come_back(const Started& s, const std::string& cookie = "use-own") {
    std::string c = cookie == "use-own" ? s.browser_cookie : cookie;
    Headers h;
    if (!c.empty()) h.emplace_back("Cookie", c);
    return svc_.request("GET", s.callback, "", h);
  }

  int users_with(const std::string& email) {
    int n = 0;
    std::string key = email;
    // The address is lower-cased byte by byte to match email_key.
    for (auto& ch : key) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    svc_.db().read([&](soci::session& s) {
      s << "SELECT COUNT(*) FROM users WHERE email_key = :k", soci::into(n), soci::use(key);
    });
    return n;
  }

  FakeProvider fake_;
  TestService svc_;
};

TEST_P(OAuthApi, FirstSignInCreatesTheAccountAndTheNextFindsIt) {
  for (const std::string provider : {"github", "google"}) {
    SCOPED_TRACE(provider);
    auto email = unique_email(provider);
    fake_.next({email, true, "Octo Cat"});
    std::string user_id;
    // Two rounds with the same person: the first must create the account, the second find it;
    // redirect=%2Fcalendar decodes to /calendar, where both land.
    for (int round = 0; round < 2; ++round) {
      auto s = start(provider, "?redirect=%2Fcalendar");
      EXPECT_EQ(s.asked["code_challenge_method"], "S256");
      EXPECT_EQ(s.asked["redirect_uri"], svc_.url() + "/api/auth/" + provider + "/callback");
      auto r = come_back(s);
      ASSERT_EQ(r.status, 302) << r.body;
      EXPECT_EQ(r.header("location"), "/calendar");
      auto session = cookie_named(r, "chronavel_session");
      ASSERT_FALSE(session.empty()) << r.header("set-cookie");
      // An empty chronavel_oauth value in the answer is how the browser cookie is cleared.
      EXPECT_NE(r.header("set-cookie").find("chronavel_oauth=;"), std::string::npos)
          << "the browser cookie is cleared";

      auto me = svc_.request("GET", "/api/auth/me", "", {{"Cookie", session}});
      ASSERT_EQ(me.status, 200) << me.body;
      EXPECT_EQ(me.json().at("user").at("email").as_string(), email);
      EXPECT_EQ(me.json().at("user").at("name").as_string(), "Octo Cat");
      std::string id(me.json().at("user").at("id").as_string());
      if (round == 0) user_id = id;
      EXPECT_EQ(id, user_id) << "the second sign-in finds the same account";
      auto ws = svc_.request("GET", "/api/workspaces", "", {{"Cookie", session}});
      ASSERT_EQ(ws.status, 200);
      EXPECT_EQ(ws.json().as_array().size(), 1u) << "exactly one personal workspace";
    }
    EXPECT_EQ(users_with(email), 1);
  }
}

TEST_P(OAuthApi, ProviderSignInFindsAnAccountMadeWithAPassword) {
  auto a = sign_up(svc_, "Pat");
  // The provider reports the password account's address as verified; without a redirect the
  // sign-in lands on /, and the account keeps its own name, not the provider's.
  fake_.next({a.email, true});
  auto r = come_back(start("github"));
  ASSERT_EQ(r.status, 302) << r.body;
  EXPECT_EQ(r.header("location"), "/");
  auto me = svc_.request("GET", "/api/auth/me", "", {{"Cookie", cookie_named(r, "chronavel_session")}});
  EXPECT_EQ(me.json().at("user").at("id").as_string(), a.id);
  EXPECT_EQ(me.json().at("user").at("name").as_string(), "Pat");
}

TEST_P(OAuthApi, AnUnverifiedAddressEndsOnTheSignInPageWithItsReason) {
  for (const std::string provider : {"github", "google"}) {
    SCOPED_TRACE(provider);
    auto email = unique_email("unverified");
    // verified is false, so the provider's address cannot be used and no account may appear.
    fake_.next({email, false});
    auto r = come_back(start(provider));
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(r.header("location"), "/login?error=no_verified_email&provider=" + provider);
    EXPECT_TRUE(cookie_named(r, "chronavel_session").empty());
    EXPECT_EQ(users_with(email), 0);
  }
}

TEST_P(OAuthApi, AStateThatDoesNotBelongToThisBrowserIsRefused) {
  fake_.next({unique_email("state"), true});
  auto own = start("github");
  // Both starts issue codes for the same person; other only lends its browser cookie.
  auto other = start("github");  // another browser's sign-in
  struct Case {
    const char* what;
    std::string target;
    std::string cookie;
  };
  // Keeps own's code but puts the given state in the callback.
  auto with_state = [&](const Started& s, const std::string& state) {
    auto q = query_of(s.callback);
    return "/api/auth/github/callback?code=" + q["code"] + "&state=" + state;
  };
  auto own_state = query_of(own.callback)["state"];
  // Each case breaks one link between state, cookie and provider: an unknown state, none, no
  // cookie, a cookie of another sign-in, and own's state sent to Google's callback.
  std::vector<Case> cases = {
      {"made-up state", with_state(own, "made-up"), own.browser_cookie},
      {"no state", "/api/auth/github/callback?code=" + query_of(own.callback)["code"], own.browser_cookie},
      {"no browser cookie", own.callback, ""},
      {"another browser's cookie", own.callback, other.browser_cookie},
      {"state of another provider's callback", "/api/auth/google/callback?code=x&state=" + own_state,
       own.browser_cookie},
  };
  // Every case must be refused before the service contacts /token, so the count stays the same.
  int before = fake_.token_calls();
  for (const auto& c : cases) {
    Headers h;
    if (!c.cookie.empty()) h.emplace_back("Cookie", c.cookie);
    auto r = svc_.request("GET", c.target, "", h);
    EXPECT_EQ(r.status, 302) << c.what << ": " << r.body;
    EXPECT_EQ(r.header("location").rfind("/login?error=expired&provider=", 0), 0u) << c.what;
    EXPECT_TRUE(cookie_named(r, "chronavel_session").empty()) << c.what;
  }
  EXPECT_EQ(fake_.token_calls(), before) << "no code is traded for a refused state";
  // A state is used once: after a refused attempt, and after a completed sign-in, it is gone.
  auto fresh = start("github");
  ASSERT_EQ(come_back(fresh).header("location"), "/");
  // The same callback a second time is refused as expired.
  EXPECT_EQ(come_back(fresh).header("location"), "/login?error=expired&provider=github");
}

TEST_P(OAuthApi, ACancelledSignInEndsOnTheSignInPage) {
  // The provider sends an error instead of a code: access_denied lands as denied,
  // temporarily_unavailable as cancelled.
  for (const auto& [error, code] : std::vector<std::pair<std::string, std::string>>{
           {"access_denied", "denied"}, {"temporarily_unavailable", "cancelled"}}) {
    auto s = start("google");
    auto q = query_of(s.callback);
    auto r = svc_.request("GET", "/api/auth/google/callback?error=" + error + "&state=" + q["state"], "",
                          {{"Cookie", s.browser_cookie}});
    EXPECT_EQ(r.status, 302) << error;
    EXPECT_EQ(r.header("location"), "/login?error=" + code + "&provider=google") << error;
  }
}

TEST_P(OAuthApi, OnlyPathsOfThisOriginAreLandedOn) {
  struct Case {
    std::string query, location;
  };
  // Only the path with its query survives; a scheme-relative //host, a full URL, a backslash after
  // the slash, an encoded CR LF, an empty value and no value all land on /.
  for (const auto& c : std::vector<Case>{{"?redirect=%2Freports%3Fweek%3D2", "/reports?week=2"},
                                         {"?redirect=%2F%2Fevil.example%2F", "/"},
                                         {"?redirect=https%3A%2F%2Fevil.example%2F", "/"},
                                         {"?redirect=%2F%5Cevil.example", "/"},
                                         {"?redirect=%2Fa%0D%0ASet-Cookie%3A%20x", "/"},
                                         {"?redirect=", "/"},
                                         {"", "/"}}) {
    fake_.next({unique_email("path"), true});
    auto r = come_back(start("github", c.query));
    ASSERT_EQ(r.status, 302) << c.query << ": " << r.body;
    EXPECT_EQ(r.header("location"), c.location) << c.query;
  }
}

TEST_P(OAuthApi, AProviderThatDoesNotConfirmEndsOnTheSignInPageWithoutAnAccount) {
  struct Case {
    const char* what;
    Person person;
    std::string secret;
  };
  for (const auto& c :
       std::vector<Case>{{"wrong client secret", {unique_email("secret")}, "not-the-secret"},
                         {"oversized profile", {unique_email("huge"), true, "X", true}, "the-secret"}}) {
    // The secret is changed on the running service; the first case makes /token answer 401, and
    // the second restores it while the provider returns a profile of over two million characters.
    svc_.areas().account.github.client_secret = c.secret;
    fake_.next(c.person);
    auto r = come_back(start("github"));
    EXPECT_EQ(r.status, 302) << c.what << ": " << r.body;
    EXPECT_EQ(r.header("location"), "/login?error=unconfirmed&provider=github") << c.what;
    // The answer must not repeat the wrong secret.
    EXPECT_EQ(r.body.find("not-the-secret"), std::string::npos) << c.what;
    EXPECT_TRUE(cookie_named(r, "chronavel_session").empty()) << c.what;
    EXPECT_EQ(users_with(c.person.email), 0) << c.what;
  }
}

TEST_P(OAuthApi, TheProvidersListNamesEveryConfiguredProviderWithoutASignIn) {
  auto r = svc_.request("GET", "/api/auth/providers");
  ASSERT_EQ(r.status, 200) << r.body;
  // Listing needs no sign-in and names GitHub before Google, in this exact JSON.
  EXPECT_EQ(boost::json::serialize(r.json()),
            R"({"providers":[{"id":"github","name":"GitHub"},{"id":"google","name":"Google"}]})");
}

INSTANTIATE_TEST_SUITE_P(Backends, OAuthApi, ::testing::ValuesIn(backends()));

TEST(OAuthNotConfigured, EveryProviderCallLeadsBackToTheSignInPageSayingSo) {
  // Built without a Config argument; every entry point and callback, with or without code and
  // state, must redirect saying not_configured.
  TestService svc("sqlite");
  struct Case {
    const char* path;
    const char* location;
  };
  for (const auto& c : std::vector<Case>{
           {"/api/auth/github", "/login?error=not_configured&provider=github"},
           {"/api/auth/google", "/login?error=not_configured&provider=google"},
           {"/api/auth/github/callback?code=a&state=b", "/login?error=not_configured&provider=github"},
           {"/api/auth/google/callback", "/login?error=not_configured&provider=google"}}) {
    auto r = svc.request("GET", c.path);
    EXPECT_EQ(r.status, 302) << c.path;
    EXPECT_EQ(r.header("location"), c.location) << c.path;
  }
}

TEST(OAuthNotConfigured, TheProvidersListHoldsOnlyTheConfiguredOnes) {
  struct Case {
    bool github, google;
    const char* answer;
  };
  // Each case builds its own sqlite service with only the chosen providers complete, and the
  // answer must list exactly those.
  for (const auto& c :
       std::vector<Case>{{false, false, R"({"providers":[]})"},
                         {true, false, R"({"providers":[{"id":"github","name":"GitHub"}]})"},
                         {false, true, R"({"providers":[{"id":"google","name":"Google"}]})"}}) {
    Config config;
    if (c.github) config.github.client_id = "id", config.github.client_secret = "secret";
    // An id without its secret is not a usable configuration.
    config.google.client_id = "id";
    if (c.google) config.google.client_secret = "secret";
    TestService svc("sqlite", config);
    auto r = svc.request("GET", "/api/auth/providers");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(boost::json::serialize(r.json()), c.answer);
  }
}

}  // namespace
}  // namespace chronavel::testing
