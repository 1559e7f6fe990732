// What the service writes to its log and the headers it answers with.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include "core/crypto.hpp"
#include "http/client_address.hpp"
#include "http/log_text.hpp"
#include "http/security_headers.hpp"
#include "test_support.hpp"

namespace chronavel::testing {
namespace {

using boost::json::value;
namespace fs = std::filesystem;

// Built pages with one inline script, as the real index.html has.
struct Pages {
  // Each instance gets a unique directory, so repeated or parallel runs do not share pages.
  fs::path dir = fs::temp_directory_path() / ("chronavel-pages-" + crypto::uuid_v4());
  Pages() {
    fs::create_directories(dir);
    std::ofstream(dir / "index.html")
        << "<!doctype html><script>document.documentElement.classList.add('dark')"
           "</script><script type=\"module\" src=\"/assets/app.js\"></script>";
  }
  // Removing the directory in the destructor cleans up even when a test stops early.
  ~Pages() { fs::remove_all(dir); }
};

TEST(Logs, CarryNoSecretsAndNoRawControlCharacters) {
  std::ostringstream captured;
  // The default logger is swapped for one that writes into captured, and it is restored only after
  // the service block ends, so every line the service logs is examined.
  auto previous = spdlog::default_logger();
  spdlog::set_default_logger(std::make_shared<spdlog::logger>(
      "capture", std::make_shared<spdlog::sinks::ostream_sink_mt>(captured)));
  std::vector<std::string> secrets;
  {
    Pages pages;
    Config c;
    c.static_dir = pages.dir.string();
    TestService svc("sqlite", c, true);
    auto a = sign_up(svc);
    // Neither the session token, its sha256 hex nor the password may appear anywhere in the log.
    secrets = {a.token, crypto::sha256_hex(a.token), "correct horse"};
    svc.request("POST", "/api/auth/forgot-password", value{{"email", a.email}});
    auto mail = last_mail_to(svc, a.email);
    // The reset token starts after "token=", six characters, and runs to the end of that mail
    // line.
    auto start = mail.find("token=") + 6;
    std::string reset = mail.substr(start, mail.find_first_of("\r\n", start) - start);
    secrets.push_back(reset);
    secrets.push_back(crypto::sha256_hex(reset));
    // The reset page is opened from the mail, the token in its query, in any spelling.
    EXPECT_EQ(svc.request("GET", "/reset-password?token=" + reset).status, 200);
    // Here the parameter name is percent-encoded, yet the assertions below still expect its value
    // and the password to be masked.
    svc.request("GET", "/reset-password?x=1&%74oken=" + reset + "&password=correct%20horse");
    svc.request("GET", "/api/auth/me?access_token=" + a.token);
    // Decoded paths and values that would forge log lines.
    svc.request("GET", "/api/nothing%0a2026-01-01%20forged%20line%0d", "", a.auth());
    svc.request("GET", "/api/time-entries/suggestions?q=%0aforged", "", a.auth());
    svc.request("POST", "/api/auth/login", value{{"email", a.email}, {"password", "correct horse"}});
    EXPECT_EQ(
        svc.request("POST", "/api/auth/reset-password", value{{"token", reset}, {"password", "new and long"}})
            .status,
        200);
  }
  spdlog::set_default_logger(previous);
  std::string log = captured.str();
  ASSERT_NE(log.find("/reset-password?token=***"), std::string::npos) << log;
  EXPECT_NE(log.find("%74oken=***&password=***"), std::string::npos) << log;
  for (const auto& secret : secrets)
    EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in\n" << log;
  std::istringstream lines(log);
  // No captured line may start with the forged text, and none may hold a control character other
  // than tab.
  for (std::string line; std::getline(lines, line);) {
    EXPECT_EQ(line.rfind("2026-01-01 forged", 0), std::string::npos) << line;
    EXPECT_EQ(line.rfind("forged", 0), std::string::npos) << line;
    for (char c : line) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 && c != '\t') << line;
  }
}

TEST(Logs, TextHelpers) {
  // Control characters and the backslash itself become \xNN, so escapes stay unambiguous;
  // non-ASCII UTF-8 passes through unchanged.
  EXPECT_EQ(http::log_escape("a\nb\r\x1b[31m\\"), "a\\x0ab\\x0d\\x1b[31m\\x5c");
  EXPECT_EQ(http::log_escape("Řešení"), "Řešení");
  // Values of token, apiKey and code are masked, a capitalized Token as well. Other values,
  // including an encoded line feed, are kept as written.
  EXPECT_EQ(http::log_target("/x?from=2024&Token=abc&apiKey=k&code=1&q=a%0a"),
            "/x?from=2024&Token=***&apiKey=***&code=***&q=a%0a");
  EXPECT_EQ(http::log_target("/plain\x01"), "/plain\\x01");
  // A calendar address is its own secret.
  EXPECT_EQ(http::log_target("/api/calendar/Abc_123.ics"), "/api/calendar/***.ics");
  EXPECT_EQ(http::log_target("/api/calendar/Abc_123.ics?x=1"), "/api/calendar/***.ics?x=1");
  EXPECT_EQ(http::log_target("/api/calendar/feed"), "/api/calendar/feed");
}

class DatabaseErrors : public ::testing::TestWithParam<std::string> {};

// A database refusal quotes the statement, its bound values and (PostgreSQL) the row; the log
// keeps only what the database says went wrong.
TEST_P(DatabaseErrors, AreLoggedWithoutBoundValues) {
  // Inserting the same value twice breaks the UNIQUE column, and the driver's message then quotes
  // the bound secret.
  auto& svc = shared_service(GetParam());
  std::string secret = "secret-" + crypto::random_token();
  try {
    svc.db().write([&](soci::session& s) {
      s << "CREATE TEMPORARY TABLE probe_values (v TEXT UNIQUE)";
      for (int i = 0; i < 2; ++i) s << "INSERT INTO probe_values (v) VALUES (:v)", soci::use(secret);
    });
    FAIL() << "the second insert must be refused";
  } catch (const std::exception& e) {
    auto logged = http::log_error(e);
    EXPECT_EQ(logged.find(secret), std::string::npos) << logged;
    EXPECT_NE(std::string(e.what()).find(secret), std::string::npos) << "the driver's text quotes it";
    std::string lower = logged;
    // Lowercased, so the check accepts whatever case the backend's message uses for unique.
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_NE(lower.find("unique"), std::string::npos) << "the cause stays: " << logged;
    EXPECT_EQ(logged.find('\n'), std::string::npos) << logged;
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, DatabaseErrors, ::testing::ValuesIn(backends()));

// Covers the index page, the reset page, a known API path and an unknown one.
TEST(SecurityHeaders, PagesAndAnswers) {
  Pages pages;
  Config c;
  c.static_dir = pages.dir.string();
  TestService svc("sqlite", c);
  for (const char* path : {"/", "/reset-password?token=abc", "/api/health", "/api/nothing"}) {
    auto r = svc.request("GET", path);
    EXPECT_EQ(r.header("x-content-type-options"), "nosniff") << path;
    EXPECT_EQ(r.header("referrer-policy"), "no-referrer") << path;
    EXPECT_EQ(r.header("x-frame-options"), "DENY") << path;
    EXPECT_NE(r.header("content-security-policy").find("frame-ancestors 'none'"), std::string::npos) << path;
  }
  // The reset page allows same-origin scripts and one fixed sha256 source, with no 'unsafe'
  // keyword directly after 'self'.
  auto csp = svc.request("GET", "/reset-password?token=abc").header("content-security-policy");
  EXPECT_NE(csp.find("script-src 'self'"), std::string::npos) << csp;
  EXPECT_NE(csp.find("'sha256-8/JOXyWhT/LhKZY9U5Cdee8G1O48pXy/45IaKPBUq6s='"), std::string::npos) << csp;
  EXPECT_EQ(csp.find("script-src 'self' 'unsafe"), std::string::npos)
      << "no inline scripts but the hashed ones";
}

// client_address takes the socket peer, the forwarded-for value if any, and the trusted proxy
// ranges.
TEST(ClientAddress, ForwardedForFromTrustedPeersOnly) {
  std::vector<http::Cidr> proxies = {*http::parse_cidr("10.0.0.0/8"), *http::parse_cidr("fd00::/8")};
  // A peer outside the trusted ranges is taken as the client, and its forwarded value is ignored.
  EXPECT_EQ(http::client_address("192.0.2.1", "203.0.113.5", proxies), "192.0.2.1");
  EXPECT_EQ(http::client_address("10.1.2.3", "203.0.113.5", proxies), "203.0.113.5");
  // From a trusted peer the list is read from the right, past trusted proxies, so the rightmost
  // untrusted address wins and earlier entries are ignored.
  EXPECT_EQ(http::client_address("10.1.2.3", "6.6.6.6, 203.0.113.5, 10.9.9.9", proxies), "203.0.113.5");
  EXPECT_EQ(http::client_address("fd12::1", "2001:db8::7", proxies), "2001:db8::7");
  // When the entry to the left of a trusted address cannot be parsed, that trusted address is
  // returned.
  EXPECT_EQ(http::client_address("10.1.2.3", "junk, 10.2.2.2", proxies), "10.2.2.2");
  EXPECT_EQ(http::client_address("10.1.2.3", std::nullopt, proxies), "10.1.2.3");
  // Prefixes longer than the address, an octet over 255, an empty or trailing-text prefix and
  // non-addresses are refused; a bare address parses.
  for (const char* bad : {"10.0.0.0/33", "300.1.1.1", "fd00::/129", "x", "10.0.0.0/", "10.0.0.0/8x"})
    EXPECT_FALSE(http::parse_cidr(bad)) << bad;
  EXPECT_TRUE(http::parse_cidr("192.0.2.7"));
}

}  // namespace
}  // namespace chronavel::testing
