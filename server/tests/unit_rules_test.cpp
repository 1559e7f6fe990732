// Pure rules: time parsing, input rules, routing, flag evaluation.
#include <gtest/gtest.h>

#include <sodium.h>
#include <boost/json/serialize.hpp>

#include "account/rules.hpp"
#include "admin/feature_flags.hpp"
#include "catalog/rules.hpp"
#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "http/router.hpp"
#include "mail/mailer.hpp"
#include "tracking/time_entry.hpp"
#include "workspaces/rules.hpp"

namespace chronavel {
namespace {

TEST(Clock, ParsesIso8601Forms) {
  struct Case {
    const char* text;
    std::optional<Millis> ms;
  };
  const std::vector<Case> cases = {
      {"2024-03-31T22:00:00.000Z", 1711922400000},
      {"2024-03-31T22:00:00Z", 1711922400000},
      {"2024-03-31T22:00Z", 1711922400000},
      {"2024-04-01T00:00:00+02:00", 1711922400000},
      {"2024-04-01T00:00:00.5+0200", 1711922400500},
      {"2024-03-31T17:30:00-04:30", 1711922400000},
      {"2024-03-31T22:00:00.123456Z", 1711922400123},
      {"2024-03-31T22:00:00", std::nullopt},  // no zone: not an instant
      {"2024-02-30T10:00:00Z", std::nullopt},
      {"2024-13-01T10:00:00Z", std::nullopt},
      {"yesterday", std::nullopt},
      {"2024-03-31T22:00:00Zjunk", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_iso8601(c.text), c.ms) << c.text;
  EXPECT_EQ(format_iso8601(1711922400123), "2024-03-31T22:00:00.123Z");
  EXPECT_EQ(parse_iso8601(format_iso8601(-1)), -1);
}

// Reports write entries straight into the answer; the text must be the one the JSON tree gives.
TEST(TimeEntryJson, WrittenDirectlyAsTheTreeSerializes) {
  std::string every_byte;
  for (int c = 1; c < 0x80; ++c) every_byte += static_cast<char>(c);
  tracking::TimeEntry plain;
  plain.id = "e1";
  plain.workspace_id = "w1";
  plain.user_id = "u1";
  plain.start_ms = 1711922400123;
  plain.end_ms = 1711926000999;
  plain.created_at = 1711922400000;
  plain.updated_at = 1711926001000;

  auto full = plain;
  full.description = every_byte + " \xc5\xa1\xe2\x82\xac \U0001F600 \"quoted\" back\\slash";
  full.project = tracking::ProjectRef{"p1", "Na\"me\n", "#112233"};
  full.billable = false;
  full.tags = {{"t1", "One", "#000000"}, {"t2", "Tw\to", "#ffffff"}};
  full.links.push_back(
      boost::json::object{{"id", "l1"}, {"externalIssueKey", "PRJ-1"}, {"activityId", nullptr}});

  auto running = plain;
  running.end_ms.reset();
  running.description = std::string("nul\0inside", 10);

  auto reversed = plain;
  reversed.end_ms = plain.start_ms - 5000;  // a negative span counts as zero

  for (const auto* e : {&plain, &full, &running, &reversed}) {
    std::string direct = "[";
    tracking::append_json(direct, *e);
    EXPECT_EQ(direct.substr(1), boost::json::serialize(tracking::to_json(*e))) << e->description;
  }
}

TEST(Rules, InputChecks) {
  EXPECT_TRUE(account::valid_email("a.b+c@example.co.uk"));
  for (const char* bad : {"", "a@b", "@b.org", "a@@b.org", "a b@c.org", "a@b.", "a@.org"})
    EXPECT_FALSE(account::valid_email(bad)) << bad;
  EXPECT_EQ(account::email_key("  Ann@Example.ORG "), "ann@example.org");
  EXPECT_EQ(account::check_password("ěščřžýáí"), "") << "eight characters, sixteen bytes";
  EXPECT_NE(account::check_password("1234567"), "");
  EXPECT_NE(account::check_name(" \t "), "");

  for (const char* ok : {"my-team", "---", "a1"}) EXPECT_TRUE(workspaces::valid_slug(ok)) << ok;
  for (const char* bad : {"", "My-team", "my team", "tým", "my_team"})
    EXPECT_FALSE(workspaces::valid_slug(bad)) << bad;
  // The slug of a name of the longest allowed length (100 characters) passes; one more does not.
  EXPECT_TRUE(workspaces::valid_slug(std::string(100, 'a')));
  EXPECT_FALSE(workspaces::valid_slug(std::string(101, 'a')));
  EXPECT_TRUE(workspaces::valid_currency("CZK"));
  EXPECT_FALSE(workspaces::valid_currency("czk"));

  for (const char* ok : {"#10b981", "#ABCDEF"}) EXPECT_TRUE(catalog::valid_color(ok)) << ok;
  for (const char* bad : {"#abc", "10b981", "#10b98g", "#10b9811"})
    EXPECT_FALSE(catalog::valid_color(bad)) << bad;
  std::vector<std::string> every(catalog::kPalette.begin(), catalog::kPalette.end());
  auto twice = every;
  twice.insert(twice.end(), {"#10b981", "#8b5cf6"});
  for (const auto& [used, expected] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{}, "#10b981"},
           {{"#10b981"}, "#3b82f6"},
           {{"#10b981", "#8b5cf6"}, "#3b82f6"},  // a gap left by a deleted record is filled first
           {{"#10B981", "#3B82F6"}, "#8b5cf6"},  // the same colours in capitals
           {{"#123456", ""}, "#10b981"},         // custom colours and none take no swatch
           {every, "#10b981"},                   // all twelve used once: round two
           {twice, "#3b82f6"},
       })
    EXPECT_EQ(catalog::palette_color(used), expected) << used.size();
}

// Reads RFC 2047 encoded words back (only the UTF-8 base64 form this program writes).
std::string decode_header(const std::string& value) {
  std::string out;
  size_t at = 0;
  while (at < value.size()) {
    auto start = value.find("=?UTF-8?B?", at);
    if (start == std::string::npos) return out + value.substr(at);
    auto end = value.find("?=", start + 10);
    if (end == std::string::npos) return out + value.substr(at);
    std::string b64 = value.substr(start + 10, end - start - 10);
    std::string bin(b64.size(), '\0');
    size_t len = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(bin.data()), bin.size(), b64.data(), b64.size(),
                          nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
      return "<bad base64>";
    out += bin.substr(0, len);
    at = end + 2;
    // Folding white space between two encoded words is not part of the text.
    while (at < value.size() && (value[at] == '\r' || value[at] == '\n' || value[at] == ' ')) ++at;
  }
  return out;
}

TEST(MailHeaders, TextOutsideAsciiIsEncodedWords) {
  struct Case {
    std::string text, expected;  // expected: the value as written; empty means "encoded"
  };
  const std::string long_text =
      "Žluťoučký kůň úpěl ďábelské ódy – a pak ještě jednou, tentokrát s emoji 🎉🎉🎉 na konci řádku";
  const std::vector<Case> cases = {
      {"Reset your Chronavel password", "Reset your Chronavel password"},
      {"Lena invited you to Acme Studio on Chronavel", "Lena invited you to Acme Studio on Chronavel"},
      {"Lena invited you to Acme – Studio 🎨 on Chronavel", ""},
      {"Zoë", "=?UTF-8?B?Wm/Dqw==?="},
      {long_text, ""},
      {"tab\tinside", ""},
      {"line\r\nBcc: x@example.com", "line  Bcc: x@example.com"},  // no header can be added
  };
  for (const auto& c : cases) {
    auto written = encode_header_text(c.text);
    if (!c.expected.empty()) {
      EXPECT_EQ(written, c.expected) << c.text;
      continue;
    }
    EXPECT_EQ(written.rfind("=?UTF-8?B?", 0), 0u) << written;
    EXPECT_EQ(decode_header(written), c.text) << written;
    // Every encoded word fits 75 characters; the value holds only ASCII and folds, no bare breaks.
    size_t line_start = 0;
    for (size_t i = 0; i <= written.size(); ++i) {
      if (i == written.size() || written[i] == '\r') {
        EXPECT_LE(i - line_start, 76u) << written;
        if (i < written.size()) {
          EXPECT_EQ(written.substr(i, 3), "\r\n ") << written;
          line_start = i + 2;
        }
      } else if (written[i] != '\n' || written[i - 1] != '\r') {
        EXPECT_TRUE(static_cast<unsigned char>(written[i]) >= 0x20 &&
                    static_cast<unsigned char>(written[i]) < 0x7f)
            << written;
      }
    }
  }
  // The long text needs several words, and each one decodes alone (no character is split).
  auto written = encode_header_text(long_text);
  EXPECT_GT(std::count(written.begin(), written.end(), '\n'), 0) << written;
  for (size_t at = 0; (at = written.find("=?UTF-8?B?", at)) != std::string::npos; ++at) {
    auto word = decode_header(written.substr(at, written.find("?=", at) + 2 - at));
    EXPECT_FALSE(word.empty());
    EXPECT_NE(static_cast<unsigned char>(word[0]) & 0xC0, 0x80u) << "a word starts inside a character";
  }

  for (const auto& [mailbox, expected] : std::vector<std::pair<std::string, std::string>>{
           {"Chronavel <noreply@example.com>", "Chronavel <noreply@example.com>"},
           {"noreply@example.com", "noreply@example.com"},
           {"Équipe Café <noreply@example.com>", "=?UTF-8?B?w4lxdWlwZSBDYWbDqQ==?= <noreply@example.com>"},
       })
    EXPECT_EQ(encode_mailbox(mailbox), expected) << mailbox;
}

TEST(Router, LiteralSegmentsBeatCapturesAndMethodsAreChecked) {
  http::Router router;
  auto tag = [](std::string name) {
    return [name](const http::Request&, const http::PathParams& p,
                  bool) -> std::variant<http::Response, http::Continuation> {
      http::Response r;
      r.body = name + (p.count("id") ? ":" + p.at("id") : "");
      return r;
    };
  };
  router.add("GET", "/api/projects/:id", tag("one"));
  router.add("GET", "/api/projects/stats", tag("stats"));
  http::Request req;
  auto run = [&](const char* method, const char* path) {
    auto m = router.match(method, path);
    return m.route ? std::get<http::Response>(m.route->admit(req, m.params, false)).body
                   : std::string(m.path_known ? "405" : "404");
  };
  EXPECT_EQ(run("GET", "/api/projects/stats"), "stats");
  EXPECT_EQ(run("GET", "/api/projects/abc"), "one:abc");
  EXPECT_EQ(run("GET", "/api/projects/abc/"), "one:abc");
  EXPECT_EQ(run("DELETE", "/api/projects/abc"), "405");
  EXPECT_EQ(run("GET", "/api/projects/abc/rates"), "404");
}

TEST(FeatureFlags, EvaluationOrder) {
  using admin::FlagState;
  struct Case {
    FlagState state;
    bool expected;
  };
  const std::vector<Case> cases = {
      {{false, 100, std::nullopt, std::nullopt}, false},
      {{true, 100, std::nullopt, std::nullopt}, true},
      {{true, 0, std::nullopt, std::nullopt}, false},
      {{false, 0, true, std::nullopt}, true},
      {{true, 100, false, true}, false},
      {{false, 0, std::nullopt, true}, true},
      {{true, 100, std::nullopt, false}, false},
  };
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(admin::evaluate(cases[i].state, "k", "u"), cases[i].expected) << i;
}

TEST(FeatureFlags, RolloutBucketsAreStableAndSpread) {
  crypto::init();
  EXPECT_EQ(crypto::rollout_bucket("bug-report", "user-1"), crypto::rollout_bucket("bug-report", "user-1"));
  int on = 0;
  for (int i = 0; i < 2000; ++i) on += crypto::rollout_bucket("bug-report", "user-" + std::to_string(i)) < 30;
  EXPECT_GT(on, 480);
  EXPECT_LT(on, 720);
}

}  // namespace
}  // namespace chronavel

#include "core/local_time.hpp"

namespace chronavel {
namespace {

TEST(LocalTime, DaysFollowTheZoneAcrossDaylightSaving) {
  LocalTime prague("Europe/Prague");
  auto at = [](const char* iso) { return *parse_iso8601(iso); };
  EXPECT_EQ(prague.day_key(at("2024-03-31T22:00:00Z")), "2024-04-01");
  EXPECT_EQ(prague.start_of(*parse_day_key("2024-03-31")), at("2024-03-30T23:00:00Z"));
  EXPECT_EQ(prague.start_of(*parse_day_key("2024-04-01")) - prague.start_of(*parse_day_key("2024-03-31")),
            23 * 3600 * 1000LL);
  EXPECT_EQ(prague.start_of(*parse_day_key("2024-10-28")) - prague.start_of(*parse_day_key("2024-10-27")),
            25 * 3600 * 1000LL);
  EXPECT_EQ(prague.start_of_month(at("2024-03-31T22:30:00Z")), at("2024-03-31T22:00:00Z"));
  EXPECT_EQ(prague.start_of_week(at("2024-04-03T12:00:00Z")), at("2024-03-31T22:00:00Z"));
  EXPECT_EQ(LocalTime("Not/AZone").day_key(at("2024-03-31T22:00:00Z")), "2024-03-31")
      << "unknown zones are UTC";
  EXPECT_FALSE(parse_day_key("2024-02-30"));
  EXPECT_FALSE(parse_day_key("2024-2-03"));
}

}  // namespace
}  // namespace chronavel
