// chronavel-cli against a real service: each command a person uses, and the exit code of each
// kind of failure.
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <date/date.h>

#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "test_support.hpp"

namespace chronavel::testing {
namespace {

using json = boost::json::value;
namespace fs = std::filesystem;

// Holds the exit code, which stays -1 when popen fails or the client does not exit normally.
struct CliRun {
  int code = -1;
  std::string out;  // standard output and error together
};

class Cli : public BackendTest {
 protected:
  // Each test gets its own empty HOME, so a config file written by login cannot leak into another
  // test.
  void SetUp() override {
    home_ = fs::temp_directory_path() / ("chronavel-cli-" + crypto::uuid_v4());
    fs::create_directories(home_);
  }
  void TearDown() override { fs::remove_all(home_); }

  // Runs the client with the given arguments (each quoted for the shell), signed in with `token`
  // through the environment unless `env` is false.
  CliRun cli(const std::vector<std::string>& args, const std::string& token, const std::string& url = {},
             const std::string& input = {}, bool env = true) {
    // env -i clears the environment, so the client sees only HOME, TZ=UTC and, if set, the two
    // CHRONAVEL variables. UTC makes its local dates match the UTC dates the tests build.
    std::string command =
        "cd " + quote(home_.string()) + " && env -i HOME=" + quote(home_.string()) + " TZ=UTC";
    if (env)
      command +=
          " CHRONAVEL_URL=" + quote(url.empty() ? svc().url() : url) + " CHRONAVEL_TOKEN=" + quote(token);
    command += " " + quote(CHRONAVEL_CLI_PATH);
    for (const auto& a : args) command += " " + quote(a);
    // Without input, stdin is /dev/null, so a prompt reads end of file instead of waiting for a
    // terminal.
    if (!input.empty()) {
      std::ofstream(home_ / "input") << input;
      command += " < input";
    } else {
      command += " < /dev/null";
    }
    command += " 2>&1";
    CliRun r;
    if (FILE* p = popen(command.c_str(), "r")) {
      char buf[4096];
      while (auto n = fread(buf, 1, sizeof buf, p)) r.out.append(buf, n);
      int status = pclose(p);
      // WEXITSTATUS is only meaningful after a normal exit; a client killed by a signal is
      // reported as -1.
      r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return r;
  }
  // Wraps the string in single quotes and turns each ' into '\'' (close, escaped quote, reopen).
  // For example, it's becomes 'it'\''s'.
  static std::string quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
  }
  // Creates an API token with the given scopes; on failure it records the failure and returns an
  // empty string.
  std::string token_of(const Account& a, json scopes) {
    auto r = svc().request("POST", "/api/auth/tokens", json{{"name", "cli"}, {"scopes", scopes}}, a.auth());
    EXPECT_EQ(r.status, 201) << r.body;
    return r.status == 201 ? std::string(r.json().at("token").as_string()) : std::string();
  }
  fs::path home_;
};

TEST_P(Cli, StartStatusStopLogAndReportAgainstTheService) {
  auto a = sign_up(svc());
  create(a, "/api/projects", json{{"name", "Website Redesign"}}, a.personal_workspace);
  create(a, "/api/projects", json{{"name", "Mobile App"}}, a.personal_workspace);
  create(a, "/api/tags", json{{"name", "Design"}}, a.personal_workspace);
  std::string token = token_of(a, {"read", "write"});

  // The project and tag are given in different case than their stored names and are still matched.
  auto start = cli({"start", "Wireframes, v2", "-p", "website redesign", "-t", "DESIGN", "--json"}, token);
  ASSERT_EQ(start.code, 0) << start.out;
  auto started = boost::json::parse(start.out);
  EXPECT_EQ(started.at("description"), "Wireframes, v2");
  EXPECT_EQ(started.at("project").at("name"), "Website Redesign");
  EXPECT_EQ(started.at("timeEntryTags").as_array().size(), 1u);

  auto status = cli({"status"}, token);
  EXPECT_EQ(status.code, 0) << status.out;
  EXPECT_NE(status.out.find("Running: \"Wireframes, v2\" on Website Redesign"), std::string::npos)
      << status.out;
  EXPECT_NE(status.out.find("Today: "), std::string::npos) << status.out;

  auto stop = cli({"stop"}, token);
  EXPECT_EQ(stop.code, 0) << stop.out;
  EXPECT_NE(stop.out.find("Stopped \"Wireframes, v2\""), std::string::npos) << stop.out;
  EXPECT_TRUE(svc().request("GET", "/api/time-entries/current", "", a.auth()).json().is_null());

  // Half an hour that ended ten minutes ago; the log reads yesterday and today, so the test holds
  // just after midnight too.
  Millis now = now_ms();
  auto add = cli({"add", "Review", "--from", format_iso8601(now - 40 * 60'000), "--to",
                  format_iso8601(now - 10 * 60'000), "-p", "mobile"},
                 token);
  EXPECT_EQ(add.code, 0) << add.out;

  // The first 10 characters of the ISO text are the UTC date, which TZ=UTC makes the client's
  // local date too.
  std::string today = format_iso8601(now).substr(0, 10),
              yesterday = format_iso8601(now - 86'400'000).substr(0, 10);
  auto log = cli({"log", "--from", yesterday, "--to", today}, token);
  EXPECT_EQ(log.code, 0) << log.out;
  EXPECT_NE(log.out.find("Wireframes, v2 [Design]"), std::string::npos) << log.out;
  EXPECT_NE(log.out.find("Mobile App"), std::string::npos) << log.out;
  auto log_json = boost::json::parse(cli({"log", "--from", yesterday, "--to", today, "--json"}, token).out);
  EXPECT_EQ(log_json.as_array().size(), 2u);

  // This week's report, or this month's in the first minutes of a Monday.
  std::string range = date::weekday(date::floor<date::days>(date::sys_time<std::chrono::milliseconds>(
                          std::chrono::milliseconds(now - 40 * 60'000)))) ==
                              date::weekday(date::floor<date::days>(
                                  date::sys_time<std::chrono::milliseconds>(std::chrono::milliseconds(now))))
                          ? "--week"
                          : "--month";
  auto report = cli({"report", range, "--by", "project", "--json"}, token);
  ASSERT_EQ(report.code, 0) << report.out;
  auto groups = boost::json::parse(report.out).at("groups").as_array();
  bool mobile = false;
  // Passes only if the Mobile App group totals 1800 seconds, the 30 minutes added above.
  for (const auto& g : groups)
    if (g.at("name") == "Mobile App") mobile = g.at("totalDuration") == 1800;
  EXPECT_TRUE(mobile) << report.out;
  auto csv = cli({"report", range, "--csv"}, token);
  EXPECT_EQ(csv.code, 0) << csv.out;
  // A CSV row holds the name, the seconds and the hours to two decimals: 1800 s gives 0.50.
  EXPECT_NE(csv.out.find("Mobile App,1800,0.50"), std::string::npos) << csv.out;

  auto projects = cli({"projects"}, token);
  // Project names come one per line in alphabetical order.
  EXPECT_EQ(projects.out, "Mobile App\nWebsite Redesign\n");
}

TEST_P(Cli, EachKindOfFailureHasItsExitCode) {
  auto a = sign_up(svc());
  create(a, "/api/projects", json{{"name", "Client A"}}, a.personal_workspace);
  create(a, "/api/projects", json{{"name", "Client B"}}, a.personal_workspace);
  std::string writer = token_of(a, {"read", "write"});
  std::string reader = token_of(a, {"read"});
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string token, url;
    int code;
    const char* says;
  };
  // Bad input gives exit code 1, a refusal by the service gives 2 and an unreachable service gives
  // 3. `says` is a substring the output must contain.
  std::vector<Case> cases = {
      {"an unknown command", {"dance"}, writer, "", 1, ""},
      {"an ambiguous project", {"start", "x", "-p", "client"}, writer, "", 1, "Client A"},
      {"an unknown project", {"start", "x", "-p", "nope"}, writer, "", 1, "Client B"},
      {"a time that is none", {"add", "x", "--from", "soon", "--to", "10:00"}, writer, "", 1, "--from"},
      {"a read token writing", {"start", "x"}, reader, "", 2, "This token may only read."},
      {"nothing to stop", {"stop"}, writer, "", 2, "No timer is running."},
      {"a revoked or made-up token", {"status"}, "chv_" + std::string(43, 'A'), "", 2, "not valid"},
      {"no service there", {"status"}, writer, "http://127.0.0.1:1", 3, "Cannot reach"},
  };
  for (const auto& c : cases) {
    auto r = cli(c.args, c.token, c.url);
    EXPECT_EQ(r.code, c.code) << c.what << ": " << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << c.what << ": " << r.out;
  }
  // Nothing was started by the refused and wrong commands.
  EXPECT_TRUE(svc().request("GET", "/api/time-entries/current", "", a.auth()).json().is_null());
  // With --json a failure is JSON too.
  auto refused = cli({"stop", "--json"}, writer);
  EXPECT_EQ(refused.code, 2);
  EXPECT_NE(refused.out.find("\"exitCode\":2"), std::string::npos) << refused.out;
  // Not set up at all: a usage error that says how.
  auto bare = cli({"status"}, "", "", "", false);
  EXPECT_EQ(bare.code, 1) << bare.out;
  EXPECT_NE(bare.out.find("chronavel-cli login"), std::string::npos) << bare.out;
}

TEST_P(Cli, LoginKeepsTheTokenInAFileOnlyItsOwnerReads) {
  auto a = sign_up(svc());
  std::string token = token_of(a, {"read"});
  // Login reads the token from standard input, followed by a newline.
  auto login = cli({"login", "--url", svc().url()}, "", "", token + "\n", false);
  ASSERT_EQ(login.code, 0) << login.out;
  EXPECT_EQ(login.out.find(token), std::string::npos) << "the token is never shown";
  auto path = home_ / ".config" / "chronavel" / "cli.toml";
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // Mode 0600: only the owner can read and write the file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto status = cli({"status"}, "", "", "", false);
  EXPECT_EQ(status.code, 0) << status.out;
  // A wrong token is not kept.
  auto wrong = cli({"login", "--url", svc().url()}, "", "", "chv_wrong\n", false);
  EXPECT_EQ(wrong.code, 2) << wrong.out;
  EXPECT_EQ(cli({"status"}, "", "", "", false).code, 0) << "the working settings stay";
}

INSTANTIATE_TEST_SUITE_P(Backends, Cli, ::testing::ValuesIn(backends()));

}  // namespace
}  // namespace chronavel::testing
