// Flag administration and bug reports over real HTTP, on both databases.
#include <filesystem>
#include <fstream>

#include "core/crypto.hpp"
#include "test_support.hpp"

namespace chronavel::testing {
namespace {

using boost::json::value;

// The parameter is the backend name passed to TestService, so each test runs on each database.
class AdminApi : public ::testing::TestWithParam<std::string> {
 protected:
  // Each test gets its own database: flags are global, and other tests set them too.
  void SetUp() override { svc_ = std::make_unique<TestService>(GetParam()); }
  // Valid only after SetUp has built svc_.
  TestService& svc() { return *svc_; }

  // A fresh account made a service administrator, signed in anew so no cached sign-in hides it.
  Account administrator() {
    // Sets is_admin straight in the database, then signs in again. The new token replaces the one
    // from sign-up, and the test checks that the login reports isAdmin.
    auto a = sign_up(svc(), "Ada Admin");
    svc().db().write(
        [&](soci::session& s) { s << "UPDATE users SET is_admin = 1 WHERE id = :id", soci::use(a.id); });
    auto r =
        svc().request("POST", "/api/auth/login", value{{"email", a.email}, {"password", "correct horse"}});
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json().at("user").at("isAdmin"), true);
    a.token = std::string(r.json().at("token").as_string());
    return a;
  }

  // Finds the flag keyed "bug-report" in the admin list. On a miss it records a failure and
  // returns null, which is not an object, so callers reading fields from it fail at once.
  value bug_report_flag(const Account& admin) {
    auto r = svc().request("GET", "/api/admin/feature-flags", "", admin.auth());
    EXPECT_EQ(r.status, 200) << r.body;
    auto flags = r.json();
    for (const auto& f : flags.as_array())
      if (f.at("key") == "bug-report") return f;
    ADD_FAILURE() << "bug-report missing: " << r.body;
    return nullptr;
  }

  // Reads the flags as the given account acting in the given workspace (via in()), and returns the
  // bug-report value as a bool.
  bool flag_for(const Account& who, const std::string& workspace) {
    auto r = svc().request("GET", "/api/feature-flags", "", who.in(workspace));
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json().at("bug-report").as_bool();
  }

  std::unique_ptr<TestService> svc_;
};

TEST_P(AdminApi, NobodyButAdministratorsReachesTheAdminCalls) {
  auto user = sign_up(svc());
  auto admin = administrator();
  // A random id is used for the DELETE below: the refusal must come before any lookup of the
  // override.
  std::string flag(bug_report_flag(admin).at("id").as_string());
  struct Call {
    const char* method;
    std::string path;
    std::string body;
  };
  std::vector<Call> calls = {
      {"GET", "/api/admin/feature-flags", ""},
      {"PUT", "/api/admin/feature-flags/" + flag, R"({"enabled":true})"},
      {"GET", "/api/admin/feature-flags/" + flag + "/overrides", ""},
      {"POST", "/api/admin/feature-flags/" + flag + "/overrides",
       R"({"userId":")" + user.id + R"(","enabled":true})"},
      {"DELETE", "/api/admin/feature-flags/" + flag + "/overrides/" + crypto::uuid_v4(), ""},
      {"GET", "/api/admin/bug-reports", ""},
  };
  // Each call is sent twice: without credentials it must get 401, and with an ordinary user's
  // session 403.
  for (const auto& call : calls) {
    EXPECT_EQ(svc().request(call.method, call.path, call.body).status, 401)
        << call.method << " " << call.path;
    auto refused = svc().request(call.method, call.path, call.body, user.auth());
    EXPECT_EQ(refused.status, 403) << call.method << " " << call.path;
  }
  // Nothing a refused caller sent was applied.
  auto f = bug_report_flag(admin);
  EXPECT_EQ(f.at("enabled"), false);
  EXPECT_EQ(f.at("overrideCount"), 0);
  EXPECT_FALSE(flag_for(user, user.personal_workspace));
}

TEST_P(AdminApi, FlagsAreListedFromTheRegistryAndChangedOnlyInTheFieldsSent) {
  auto admin = administrator();
  // Stores a flag whose key is not in the registry; the list must still show only the registered
  // bug-report flag.
  svc().db().write([&](soci::session& s) {
    std::string id = crypto::uuid_v4();
    s << "INSERT INTO feature_flags (id, flag_key, enabled, rollout_percentage, created_at, updated_at) "
         "VALUES (:id, 'retired-flag', 1, 100, 0, 0)",
        soci::use(id);
  });
  auto list = svc().request("GET", "/api/admin/feature-flags", "", admin.auth()).json().as_array();
  ASSERT_EQ(list.size(), 1u) << "a stored flag outside the registry is not listed";
  auto f = list[0];
  EXPECT_EQ(f.at("key"), "bug-report");
  EXPECT_FALSE(f.at("description").as_string().empty());
  EXPECT_EQ(f.at("enabled"), false);
  EXPECT_EQ(f.at("rolloutPercentage"), 100);
  std::string path = "/api/admin/feature-flags/" + std::string(f.at("id").as_string());

  struct Case {
    std::string body;
    int status;
    bool enabled;
    int rollout;
  };
  // Cases run in order and their expected values carry over. Each refused request leaves the state
  // of the last accepted one, which after the fourth case is enabled with rollout 100. 100.0
  // passes as a whole number; 12.5, a string, 101, -1 and an empty object are refused.
  std::vector<Case> cases = {
      {R"({"enabled":true})", 200, true, 100},
      {R"({"rolloutPercentage":40})", 200, true, 40},
      {R"({"enabled":false,"rolloutPercentage":0})", 200, false, 0},
      {R"({"enabled":true,"rolloutPercentage":100.0})", 200, true, 100},
      {R"({"rolloutPercentage":101})", 400, true, 100},
      {R"({"rolloutPercentage":-1})", 400, true, 100},
      {R"({"rolloutPercentage":12.5})", 400, true, 100},
      {R"({"rolloutPercentage":"50"})", 400, true, 100},
      {R"({"enabled":"yes"})", 400, true, 100},
      {R"({})", 400, true, 100},
  };
  for (const auto& c : cases) {
    auto r = svc().request("PUT", path, c.body, admin.auth());
    EXPECT_EQ(r.status, c.status) << c.body << ": " << r.body;
    auto now = bug_report_flag(admin);
    EXPECT_EQ(now.at("enabled"), c.enabled) << c.body;
    EXPECT_EQ(now.at("rolloutPercentage"), c.rollout) << c.body;
  }
  // An unknown flag id answers 404.
  EXPECT_EQ(svc()
                .request("PUT", "/api/admin/feature-flags/" + crypto::uuid_v4(), R"({"enabled":true})",
                         admin.auth())
                .status,
            404);
}

TEST_P(AdminApi, OverridesNeedAnExistingTargetAndDecideTheFlag) {
  auto admin = administrator();
  // other creates the team workspace, so later overrides on it can be tested against other alone.
  auto user = sign_up(svc()), other = sign_up(svc());
  auto team = svc().request("POST", "/api/workspaces",
                            value{{"name", "Team"}, {"slug", "team-" + crypto::uuid_v4().substr(0, 8)}},
                            other.auth());
  ASSERT_EQ(team.status, 201) << team.body;
  std::string w(team.json().at("id").as_string());
  std::string flag(bug_report_flag(admin).at("id").as_string());
  std::string overrides = "/api/admin/feature-flags/" + flag + "/overrides";

  struct Case {
    std::string body;
    int status;
  };
  // In order: an unknown user, an unknown workspace, both targets at once, no target, no enabled
  // value, and a user id with quote and SQL text appended. All get 400.
  std::vector<Case> refused = {
      {R"({"userId":")" + crypto::uuid_v4() + R"(","enabled":true})", 400},
      {R"({"workspaceId":")" + crypto::uuid_v4() + R"(","enabled":true})", 400},
      {R"({"userId":")" + user.id + R"(","workspaceId":")" + w + R"(","enabled":true})", 400},
      {R"({"enabled":true})", 400},
      {R"({"userId":")" + user.id + R"("})", 400},
      {R"({"userId":")" + user.id + R"(' OR 1=1 --","enabled":true})", 400},
  };
  for (const auto& c : refused)
    EXPECT_EQ(svc().request("POST", overrides, c.body, admin.auth()).status, c.status) << c.body;
  // No refused request stored anything.
  EXPECT_EQ(svc().request("GET", overrides, "", admin.auth()).json().as_array().size(), 0u);
  // Overrides on an unknown flag id answer 404.
  EXPECT_EQ(svc()
                .request("POST", "/api/admin/feature-flags/" + crypto::uuid_v4() + "/overrides",
                         value{{"userId", user.id}, {"enabled", true}}, admin.auth())
                .status,
            404);

  // The flag is off for everybody; an override turns it on for one user only.
  auto on = svc().request("POST", overrides, value{{"userId", user.id}, {"enabled", true}}, admin.auth());
  // A user override answers 201 with userId set and workspaceId null.
  ASSERT_EQ(on.status, 201) << on.body;
  EXPECT_EQ(on.json().at("userId"), value(user.id));
  EXPECT_TRUE(on.json().at("workspaceId").is_null());
  EXPECT_TRUE(flag_for(user, user.personal_workspace));
  EXPECT_FALSE(flag_for(other, other.personal_workspace));
  // A workspace override reaches everybody acting in that workspace.
  ASSERT_EQ(
      svc().request("POST", overrides, value{{"workspaceId", w}, {"enabled", true}}, admin.auth()).status,
      201);
  // The workspace override turns the flag on for other inside the team workspace only; other's
  // personal workspace stays off.
  EXPECT_TRUE(flag_for(other, w));
  EXPECT_FALSE(flag_for(other, other.personal_workspace));
  // The same user again replaces the value instead of adding a second override.
  auto off = svc().request("POST", overrides, value{{"userId", user.id}, {"enabled", false}}, admin.auth());
  ASSERT_EQ(off.status, 201) << off.body;
  // The same id comes back, so the override was updated in place, and the flag turns off for the
  // user.
  EXPECT_EQ(off.json().at("id"), on.json().at("id"));
  EXPECT_FALSE(flag_for(user, user.personal_workspace));

  // Two overrides remain, the user's (now off) and the workspace's. The per-flag overrideCount
  // agrees with the list.
  auto list = svc().request("GET", overrides, "", admin.auth()).json().as_array();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(bug_report_flag(admin).at("overrideCount"), 2);
  for (const auto& o : list) {
    std::string id(o.at("id").as_string());
    // Deleting each override succeeds once; a second delete of the same id is 404.
    EXPECT_EQ(svc().request("DELETE", overrides + "/" + id, "", admin.auth()).status, 200);
    EXPECT_EQ(svc().request("DELETE", overrides + "/" + id, "", admin.auth()).status, 404);
  }
  EXPECT_EQ(bug_report_flag(admin).at("overrideCount"), 0);
  // With the workspace override gone, other no longer sees the flag in the team workspace.
  EXPECT_FALSE(flag_for(other, w));
}

TEST_P(AdminApi, AFlagChangeReachesEveryServiceOnTheDatabaseAtOnce) {
  Config second_config;
  // A second service on the same database URL. Each change made through the first must show on the
  // second by its very next request.
  second_config.database_url = svc().database_url();
  TestService second(GetParam(), second_config);
  auto admin = administrator();
  auto user = sign_up(svc());
  auto read_on_second = [&] {
    return second.request("GET", "/api/feature-flags", "", user.in(user.personal_workspace))
        .json()
        .at("bug-report");
  };
  EXPECT_EQ(read_on_second(), false);
  std::string path = "/api/admin/feature-flags/" + std::string(bug_report_flag(admin).at("id").as_string());
  ASSERT_EQ(svc().request("PUT", path, R"({"enabled":true,"rolloutPercentage":100})", admin.auth()).status,
            200);
  EXPECT_EQ(read_on_second(), true);
  ASSERT_EQ(svc().request("PUT", path, R"({"enabled":false})", admin.auth()).status, 200);
  EXPECT_EQ(read_on_second(), false);
}

TEST_P(AdminApi, BugReportsAreCheckedStoredWithTheirAuthorAndReadByAdministrators) {
  auto admin = administrator();
  auto user = sign_up(svc(), "Rita Reporter");
  std::string long_url = "https://example.org/" + std::string(2048 - 20, 'a');
  struct Case {
    const char* what;
    value body;
    int status;
  };
  std::vector<Case> cases = {
      {"no description", value{{"pageUrl", "http://localhost/"}, {"claritySessionUrl", nullptr}}, 400},
      {"blank description",
       value{{"description", "  \n "}, {"pageUrl", "http://x/"}, {"claritySessionUrl", nullptr}}, 400},
      {"2001 characters", value{{"description", std::string(2001, 'x')}, {"pageUrl", "http://x/"}}, 400},
      {"no page", value{{"description", "Broken"}, {"claritySessionUrl", nullptr}}, 400},
      {"page too long", value{{"description", "Broken"}, {"pageUrl", long_url + "a"}}, 400},
      {"script as recording",
       value{{"description", "x"}, {"pageUrl", "http://x/"}, {"claritySessionUrl", "javascript:alert(1)"}},
       400},
      {"2000 two-byte characters, no recording",
       value{{"description",
              [] {
                std::string s;
                // Each pass appends one two-byte character, so the description is 4000 bytes but
                // 2000 characters. It is accepted while 2001 ASCII characters are not, so the
                // limit counts characters, not bytes.
                for (int i = 0; i < 2000; ++i) s += "\xc3\xa9";
                return s;
              }()},
             {"pageUrl", "http://localhost:8787/calendar"},
             {"claritySessionUrl", nullptr}},
       201},
      {"with recording",
       value{{"description", "Line one\nLine two"},
             {"pageUrl", long_url},
             {"claritySessionUrl", "https://clarity.microsoft.com/player/abc/u1/s1"}},
       201},
  };
  for (const auto& c : cases) {
    auto r = svc().request("POST", "/api/bug-reports", c.body, user.auth());
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
  }
  // The same valid report without a session answers 401.
  EXPECT_EQ(svc().request("POST", "/api/bug-reports", cases.back().body).status, 401);

  auto r = svc().request("GET", "/api/admin/bug-reports", "", admin.auth());
  ASSERT_EQ(r.status, 200) << r.body;
  auto list = r.json().as_array();
  // Only the two accepted reports were stored; the refused ones left nothing.
  ASSERT_EQ(list.size(), 2u);
  // Newest first.
  auto newest = list[0].as_object();
  EXPECT_EQ(newest.at("userName"), "Rita Reporter");
  EXPECT_EQ(newest.at("userEmail"), value(user.email));
  EXPECT_EQ(newest.at("description"), "Line one\nLine two");
  EXPECT_EQ(newest.at("pageUrl"), value(long_url));
  EXPECT_EQ(newest.at("claritySessionUrl"), "https://clarity.microsoft.com/player/abc/u1/s1");
  EXPECT_FALSE(newest.at("createdAt").as_string().empty());
  // The older report kept its null recording and its page address.
  EXPECT_TRUE(list[1].at("claritySessionUrl").is_null());
  EXPECT_EQ(list[1].at("pageUrl"), "http://localhost:8787/calendar");
}

TEST_P(AdminApi, BugReportsAreLimitedPerUser) {
  auto user = sign_up(svc()), other = sign_up(svc());
  value body{{"description", "Again"}, {"pageUrl", "http://localhost/"}, {"claritySessionUrl", nullptr}};
  // Ten reports from one user are accepted, and the eleventh gets 429.
  for (int i = 0; i < 10; ++i)
    ASSERT_EQ(svc().request("POST", "/api/bug-reports", body, user.auth()).status, 201) << i;
  auto limited = svc().request("POST", "/api/bug-reports", body, user.auth());
  EXPECT_EQ(limited.status, 429);
  EXPECT_FALSE(limited.json().at("statusMessage").as_string().empty());
  // Another user's first report is still accepted, so the count is per user.
  EXPECT_EQ(svc().request("POST", "/api/bug-reports", body, other.auth()).status, 201) << "counted per user";
}

INSTANTIATE_TEST_SUITE_P(Backends, AdminApi, ::testing::ValuesIn(backends()));

}  // namespace
}  // namespace chronavel::testing

namespace chronavel::testing {
namespace {

// The analytics project id reaches browsers only through the served pages, and only when set.
TEST(ServedPages, CarryTheAnalyticsIdOnlyWhenOneIsConfigured) {
  // A uuid in the directory name keeps each run's pages apart.
  auto dir = std::filesystem::temp_directory_path() / ("chronavel-pages-" + crypto::uuid_v4());
  std::filesystem::create_directories(dir);
  {
    // The page template holds the meta tag with empty content; the service is expected to fill in
    // the configured id.
    std::ofstream(dir / "index.html")
        << "<html><head><meta name=\"chronavel-clarity-id\" content=\"\" /></head></html>";
  }
  // With no id and with one set, both the root and a client-side route such as /admin/bug-reports
  // must serve the page with content equal to the configured id.
  for (std::string id : {"", "abc123"}) {
    Config config;
    config.static_dir = dir.string();
    config.clarity_id = id;
    TestService svc("sqlite", config);
    for (const char* path : {"/", "/admin/bug-reports"}) {
      auto page = svc.request("GET", path);
      ASSERT_EQ(page.status, 200) << path;
      EXPECT_NE(page.body.find("<meta name=\"chronavel-clarity-id\" content=\"" + id + "\" />"),
                std::string::npos)
          << path << ": " << page.body;
    }
  }
  // Removes the temporary pages once both configurations are checked.
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace chronavel::testing
