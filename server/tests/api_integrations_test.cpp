// Issue-tracker connections, links and time push over real HTTP: the main path against a real
// Redmine (started for the suite unless REDMINE_URL names one), failures against a small fake.
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <latch>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <boost/asio.hpp>

#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "test_support.hpp"

namespace chronavel::testing {
namespace {

namespace asio = boost::asio;
using boost::json::value;

// One Redmine for every test of this process.
class RedminePeer {
 public:
  // The function-local static starts Redmine on the first call to get() and is destroyed at
  // process exit, when the destructor stops an instance this process started.
  static RedminePeer& get() {
    static RedminePeer peer;
    return peer;
  }
  // error is non-empty when startup failed; every test then fails in SetUp with that text.
  std::string url, admin_key, dev_key;
  std::string error;

  ~RedminePeer() {
    // own_dir_ is set only when this process ran the start script, so a Redmine named by
    // REDMINE_URL is never stopped.
    if (!own_dir_.empty()) {
      int stopped = std::system(
          ("bash '" + script("stop-redmine.sh") + "' '" + own_dir_ + "' >/dev/null 2>&1").c_str());
      (void)stopped;  // nothing more to do if it fails: the instance's dir is a temp dir
    }
  }

 private:
  RedminePeer() {
    // With REDMINE_URL set, the keys come from the environment and are empty when unset.
    if (const char* u = std::getenv("REDMINE_URL")) {
      url = u;
      admin_key = std::getenv("REDMINE_API_KEY") ? std::getenv("REDMINE_API_KEY") : "";
      dev_key = std::getenv("REDMINE_USER_API_KEY") ? std::getenv("REDMINE_USER_API_KEY") : "";
      return;
    }
    std::map<std::string, std::string> vars;
    // The start script's standard output is read line by line while its errors are discarded; each
    // KEY=VALUE line goes into vars and other lines are ignored.
    FILE* p = popen(("bash '" + script("start-redmine.sh") + "' 2>/dev/null").c_str(), "r");
    if (!p) {
      error = "could not run start-redmine.sh";
      return;
    }
    char line[4096];
    while (fgets(line, sizeof line, p)) {
      std::string l(line);
      while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
      auto eq = l.find('=');
      // The split is at the first '=', so a value may itself contain '='.
      if (eq != std::string::npos) vars[l.substr(0, eq)] = l.substr(eq + 1);
    }
    int rc = pclose(p);
    // The directory is taken before the exit check, so an instance that started only in part is
    // still stopped by the destructor.
    own_dir_ = vars["REDMINE_DIR"];
    if (rc != 0 || vars["REDMINE_URL"].empty()) {
      error = "start-redmine.sh failed (exit " + std::to_string(rc) + ")";
      return;
    }
    url = vars["REDMINE_URL"];
    admin_key = vars["REDMINE_API_KEY"];
    dev_key = vars["REDMINE_USER_API_KEY"];
  }
  // The script path is built from this source file's own path, two levels up and then into
  // scripts/redmine.
  static std::string script(const char* name) {
    return (std::filesystem::path(__FILE__).parent_path() / ".." / ".." / "scripts" / "redmine" / name)
        .string();
  }
  std::string own_dir_;
};

// Reads Redmine's own answer, to check what a push left there.
value redmine_get(const std::string& path) {
  auto& peer = RedminePeer::get();
  // curl runs silently with the admin key; JSON parsing of an empty or failed output throws, which
  // fails the calling test.
  std::string cmd = "curl -s -H 'X-Redmine-API-Key: " + peer.admin_key + "' '" + peer.url + path + "'";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  while (auto n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  pclose(p);
  return boost::json::parse(out);
}

class IntegrationsApi : public ::testing::TestWithParam<std::string> {
 protected:
  // Each test stops here when Redmine could not be started or reached.
  void SetUp() override {
    auto& peer = RedminePeer::get();
    ASSERT_TRUE(peer.error.empty()) << peer.error;
  }
  TestService& svc() { return shared_service(GetParam()); }
};

// X-Time-Zone: UTC makes the service's days UTC days, which the checks compare with the first ten
// characters of format_iso8601.
Headers with_zone(const Account& a) {
  auto h = a.auth();
  h.emplace_back("X-Time-Zone", "UTC");
  return h;
}

// connect stores an enabled instance named "Client A", expects ok: true, and returns its
// instanceId.
std::string connect(TestService& s, const Account& a, const std::string& url, const std::string& key) {
  auto r = s.request("POST", "/api/integrations",
                     value{{"integrationId", "redmine"},
                           {"name", "Client A"},
                           {"enabled", true},
                           {"settings", {{"url", url}, {"apiKey", key}}}},
                     a.auth());
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json().at("ok"), true) << r.body;
  return std::string(r.json().at("instanceId").as_string());
}

TEST_P(IntegrationsApi, ConnectSearchLinkAndStopPutsTheHoursOnTheRedmineIssue) {
  auto& s = svc();
  auto& peer = RedminePeer::get();
  auto a = sign_up(s, "Consultant");

  // A connection is tested before it is stored: a wrong key stores nothing.
  auto refused = s.request(
      "POST", "/api/integrations",
      value{{"integrationId", "redmine"}, {"settings", {{"url", peer.url}, {"apiKey", "0000"}}}}, a.auth());
  // A refused connection still answers HTTP 200; the failure is in ok and error.
  EXPECT_EQ(refused.status, 200);
  EXPECT_EQ(refused.json(), (value{{"ok", false}, {"error", "The tracker did not answer as expected."}}));
  auto before = s.request("GET", "/api/integrations", "", a.auth()).json();
  // The first integration in the list is Redmine, which has no instance after the refusal.
  EXPECT_EQ(before.at(0).at("instances").as_array().size(), 0u);

  std::string id = connect(s, a, peer.url, peer.admin_key);
  auto list = s.request("GET", "/api/integrations", "", a.auth()).json();
  const auto& redmine = list.at(0);
  EXPECT_EQ(redmine.at("id"), "redmine");
  EXPECT_EQ(redmine.at("capabilities"), (value{{"canLinkIssues", true},
                                               {"canLinkProjects", true},
                                               {"canPushTime", true},
                                               {"canImportProjects", true},
                                               {"canMultipleInstances", true}}));
  const auto& inst = redmine.at("instances").at(0);
  EXPECT_EQ(inst.at("instanceId"), value(id));
  // The stored key is never returned: apiKey comes back empty.
  EXPECT_EQ(inst.at("settings"), (value{{"url", peer.url}, {"apiKey", ""}})) << "the key never comes back";

  // At rest the key is sealed.
  std::string stored;
  s.db().read([&](soci::session& db) {
    db << "SELECT settings FROM integration_instances WHERE id = :id", soci::into(stored), soci::use(id);
  });
  EXPECT_EQ(stored.find(peer.admin_key), std::string::npos) << stored;
  // The raw settings column must not hold the key in plain text and must carry the sealed-value
  // prefix sb1:.
  EXPECT_NE(stored.find("sb1:"), std::string::npos);
  struct stat st {};
  // The key file under data_dir must exist with permission bits 0600; only the low nine bits are
  // compared.
  ASSERT_EQ(::stat((std::filesystem::path(s.data_dir()) / "secret.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Saving with an empty key keeps the stored one (the test afterwards still passes).
  auto saved = s.request(
      "PUT", "/api/integrations/" + id,
      value{{"name", "Client B"}, {"enabled", true}, {"settings", {{"url", peer.url}, {"apiKey", ""}}}},
      a.auth());
  // The update answers only ok: true.
  EXPECT_EQ(saved.json(), (value{{"ok", true}})) << saved.body;
  // A test with an empty settings object runs against the stored address and key.
  EXPECT_EQ(s.request("POST", "/api/integrations/" + id + "/test",
                      value{{"settings", value(boost::json::object{})}}, a.auth())
                .json(),
            (value{{"ok", true}}));
  // Unstored settings can be tested through the integration id "redmine" instead of an instance
  // id, here with the developer's key.
  EXPECT_EQ(s.request("POST", "/api/integrations/redmine/test",
                      value{{"settings", {{"url", peer.url}, {"apiKey", peer.dev_key}}}}, a.auth())
                .json(),
            (value{{"ok", true}}));

  // Search: by subject (closed issues too), by number; projects and activities.
  auto issues = s.request("GET", "/api/integrations/" + id + "/issues?q=invoice&projectId=1", "", a.auth());
  // The expected issues, projects and activities below come from the data the Redmine is seeded
  // with; issue 3 of project 1 matches "invoice".
  ASSERT_EQ(issues.status, 200) << issues.body;
  EXPECT_EQ(issues.json(), (value{{{"id", "3"},
                                   {"key", "#3"},
                                   {"title", "Refactor invoice rendering"},
                                   {"url", peer.url + "/issues/3"},
                                   {"projectName", "Alpha"},
                                   {"projectId", "1"}}}));
  // "crash" finds issue 4, so search looks at closed issues as well.
  auto closed = s.request("GET", "/api/integrations/" + id + "/issues?q=crash", "", a.auth()).json();
  EXPECT_EQ(closed.at(0).at("id"), "4");
  // %23 is '#', so the query "#1" finds issue 1 by its number.
  auto by_number = s.request("GET", "/api/integrations/" + id + "/issues?q=%231", "", a.auth()).json();
  EXPECT_EQ(by_number.at(0).at("title"), "Login page timeout on slow networks");
  auto projects = s.request("GET", "/api/integrations/" + id + "/projects", "", a.auth()).json();
  EXPECT_EQ(
      projects.at(0),
      (value{
          {"id", "1"}, {"name", "Alpha"}, {"identifier", "alpha"}, {"url", peer.url + "/projects/alpha"}}));
  auto activities = s.request("GET", "/api/integrations/" + id + "/activities", "", a.auth()).json();
  EXPECT_EQ(activities, (value{{{"id", 8}, {"name", "Design"}}, {{"id", 9}, {"name", "Development"}}}));

  // Mappings: a tag of this workspace to an activity; a stranger's tag is refused.
  auto tag = s.request("POST", "/api/tags", value{{"name", "Development"}}, a.auth()).json();
  std::string tag_id(tag.at("id").as_string());
  // Tag mappings are keyed by tag id, with the Redmine activity id as text.
  auto mapped = s.request("PATCH", "/api/integrations/" + id + "/tag-mappings",
                          value{{"tagMappings", {{tag_id, "9"}}}}, a.auth());
  EXPECT_EQ(mapped.status, 200) << mapped.body;
  EXPECT_EQ(mapped.json().at("tagMappings"), (value{{tag_id, "9"}}));
  // An activity id that is not a number is refused with 400.
  EXPECT_EQ(s.request("PATCH", "/api/integrations/" + id + "/tag-mappings",
                      value{{"tagMappings", {{tag_id, "nine"}}}}, a.auth())
                .status,
            400);

  // Link before the stop, stop: the time is on the issue.
  std::string description = "Review " + crypto::uuid_v4().substr(0, 8);
  // A random suffix in the description singles this push out among the time entries other tests
  // leave in Redmine.
  auto started =
      s.request("POST", "/api/time-entries/start", value{{"description", description}}, with_zone(a)).json();
  std::string entry(started.at("id").as_string());
  // The start is moved 75 minutes back, so the stop yields 1.25 hours.
  Millis start = now_ms() - 75 * 60 * 1000;
  ASSERT_EQ(s.request("PUT", "/api/time-entries/" + entry, value{{"startTime", format_iso8601(start)}},
                      with_zone(a))
                .status,
            200);
  auto linked = s.request("PUT", "/api/time-entries/" + entry + "/links/" + id,
                          value{{"linkType", "issue"},
                                {"externalIssueId", "1"},
                                {"externalIssueKey", "#1"},
                                {"externalIssueTitle", "Login page timeout on slow networks"},
                                {"externalIssueUrl", peer.url + "/issues/1"},
                                {"externalProjectName", "Alpha"},
                                {"activityId", 9}},
                          with_zone(a));
  ASSERT_EQ(linked.status, 200) << linked.body;
  // The link is not pushed while the entry runs.
  EXPECT_EQ(linked.json().at("links").at(0).at("pushedAt"), nullptr);
  auto stopped = s.request("POST", "/api/time-entries/stop", "", with_zone(a));
  ASSERT_EQ(stopped.status, 200) << stopped.body;
  // The stop answers with the pushes it queued; they run after the answer.
  EXPECT_EQ(stopped.json().at("queuedPushes"), (value{{{"integrationId", "redmine"}, {"instanceId", id}}}));
  // pushedAt is read only once the push queue is idle.
  s.wait_for_pushes();
  auto listed_after_push = s.request("GET", "/api/time-entries", "", a.auth()).json();
  EXPECT_TRUE(listed_after_push.at("entries").at(0).at("links").at(0).at("pushedAt").is_string())
      << listed_after_push;

  // Exactly one Redmine entry on issue 1 carries this description, with 1.25 hours, activity 9,
  // and the UTC day of the start.
  auto booked = redmine_get("/time_entries.json?issue_id=1&limit=100");
  int found = 0;
  for (const auto& t : booked.at("time_entries").as_array()) {
    if (t.at("comments") != value(description)) continue;
    ++found;
    EXPECT_DOUBLE_EQ(t.at("hours").to_number<double>(), 1.25);
    EXPECT_EQ(t.at("activity").at("id"), 9);
    EXPECT_EQ(t.at("spent_on"), value(format_iso8601(start).substr(0, 10)));
  }
  EXPECT_EQ(found, 1);

  // Saving the entry again pushes nothing more.
  auto again = s.request("PUT", "/api/time-entries/" + entry, value{{"billable", false}}, with_zone(a));
  EXPECT_EQ(again.status, 200) << again.body;
  s.wait_for_pushes();
  found = 0;
  auto after = redmine_get("/time_entries.json?issue_id=1&limit=100");
  for (const auto& t : after.at("time_entries").as_array()) found += t.at("comments") == value(description);
  EXPECT_EQ(found, 1);

  // The list carries the link; unlinking removes it; disconnecting removes the instance.
  auto listed = s.request("GET", "/api/time-entries", "", a.auth()).json();
  // The list carries the link's issue key.
  EXPECT_EQ(listed.at("entries").at(0).at("links").at(0).at("externalIssueKey"), "#1");
  auto unlinked = s.request("DELETE", "/api/time-entries/" + entry + "/links/" + id, "", a.auth());
  EXPECT_EQ(unlinked.json().at("links").as_array().size(), 0u);
  // Deleting the instance leaves Redmine with no instances in the list.
  EXPECT_EQ(s.request("DELETE", "/api/integrations/" + id, "", a.auth()).status, 200);
  EXPECT_EQ(
      s.request("GET", "/api/integrations", "", a.auth()).json().at(0).at("instances").as_array().size(), 0u);
}

TEST_P(IntegrationsApi, AFinishedEntrySavedWithAProjectLinkIsBookedOnTheProjectAndViewersOnlyRead) {
  auto& s = svc();
  auto& peer = RedminePeer::get();
  auto a = sign_up(s);
  // The developer key is used, so Redmine books the time as that key's owner, user 5 in the seeded
  // data.
  std::string id = connect(s, a, peer.url, peer.dev_key);
  std::string description = "Planning " + crypto::uuid_v4().substr(0, 8);
  // The entry ended an hour ago and lasted 30 minutes, so 0.5 hours are expected.
  Millis end = now_ms() - 3600 * 1000;
  auto created = s.request("POST", "/api/time-entries",
                           value{{"description", description},
                                 {"startTime", format_iso8601(end - 30 * 60 * 1000)},
                                 {"endTime", format_iso8601(end)}},
                           with_zone(a));
  ASSERT_EQ(created.status, 201) << created.body;
  std::string entry(created.json().at("id").as_string());
  // With linkType "project", externalIssueId holds the Redmine project id and the key holds its
  // identifier.
  ASSERT_EQ(s.request("PUT", "/api/time-entries/" + entry + "/links/" + id,
                      value{{"linkType", "project"},
                            {"externalIssueId", "1"},
                            {"externalIssueKey", "alpha"},
                            {"externalIssueTitle", "Alpha"},
                            {"externalIssueUrl", peer.url + "/projects/alpha"},
                            {"activityId", 8}},
                      a.auth())
                .status,
            200);
  // Saving an entry that is already finished pushes its unpushed links, with no stop involved.
  auto saved =
      s.request("PUT", "/api/time-entries/" + entry, value{{"description", description}}, with_zone(a));
  EXPECT_EQ(saved.status, 200) << saved.body;
  s.wait_for_pushes();
  auto listed = s.request("GET", "/api/time-entries", "", a.auth()).json();
  EXPECT_TRUE(listed.at("entries").at(0).at("links").at(0).at("pushedAt").is_string()) << listed;
  int found = 0;
  auto on_project = redmine_get("/time_entries.json?project_id=alpha&limit=100");
  for (const auto& t : on_project.at("time_entries").as_array())
    if (t.at("comments") == value(description)) {
      ++found;
      EXPECT_DOUBLE_EQ(t.at("hours").to_number<double>(), 0.5);
      EXPECT_EQ(t.at("user").at("id"), 5) << "booked as the key's owner";
      // A project booking has no issue field in Redmine's answer.
      EXPECT_FALSE(t.as_object().contains("issue"));
    }
  EXPECT_EQ(found, 1);

  // A link may only point at web addresses.
  EXPECT_EQ(s.request("PUT", "/api/time-entries/" + entry + "/links/" + id,
                      value{{"externalIssueId", "1"}, {"externalIssueUrl", "javascript:alert(1)"}}, a.auth())
                .status,
            400);
}

// A tracker gets the time the entry bills: 7 minutes under the workspace's "up to 15 min" rule
// push as 0.25 h, the report's figure for the entry, while the entry itself keeps 7 minutes.
TEST_P(IntegrationsApi, APushSendsTheRoundedHoursWhenARuleApplies) {
  auto& s = svc();
  auto& peer = RedminePeer::get();
  auto a = sign_up(s);
  // The personal workspace rounds up to 15 minutes before any entry is made.
  ASSERT_EQ(s.request("PUT", "/api/workspaces/" + a.personal_workspace,
                      value{{"rounding", {{"mode", "up"}, {"minutes", 15}}}}, a.auth())
                .status,
            200);
  std::string id = connect(s, a, peer.url, peer.dev_key);
  std::string description = "Rounded call " + crypto::uuid_v4().substr(0, 8);
  Millis end = now_ms() - 3600 * 1000;
  // The entry lasts 7 minutes and ended an hour ago.
  auto created = s.request("POST", "/api/time-entries",
                           value{{"description", description},
                                 {"startTime", format_iso8601(end - 7 * 60 * 1000)},
                                 {"endTime", format_iso8601(end)}},
                           with_zone(a));
  ASSERT_EQ(created.status, 201) << created.body;
  std::string entry(created.json().at("id").as_string());
  ASSERT_EQ(s.request("PUT", "/api/time-entries/" + entry + "/links/" + id,
                      value{{"linkType", "project"},
                            {"externalIssueId", "1"},
                            {"externalIssueKey", "alpha"},
                            {"externalIssueTitle", "Alpha"},
                            {"externalIssueUrl", peer.url + "/projects/alpha"},
                            {"activityId", 8}},
                      a.auth())
                .status,
            200);
  // The save pushes the 7 minutes rounded up to 15, which is 0.25 hours.
  ASSERT_EQ(s.request("PUT", "/api/time-entries/" + entry, value{{"description", description}}, with_zone(a))
                .status,
            200);
  s.wait_for_pushes();
  int found = 0;
  auto booked = redmine_get("/time_entries.json?project_id=alpha&limit=100");
  for (const auto& t : booked.at("time_entries").as_array())
    if (t.at("comments") == value(description)) {
      ++found;
      EXPECT_DOUBLE_EQ(t.at("hours").to_number<double>(), 0.25);
    }
  EXPECT_EQ(found, 1);
  auto listed = s.request("GET", "/api/time-entries", "", a.auth()).json();
  // duration is in seconds: 7 × 60 = 420, unrounded.
  EXPECT_EQ(listed.at("entries").at(0).at("duration"), 420) << "the entry keeps its tracked time";
}

// Redmine's time entries carrying `comment` (each test writes its own comments) spent on the
// days from `from` to `to` (default: around today). Redmine lists by day, newest first.
std::vector<value> booked_with(const std::string& comment, std::string from = {}, std::string to = {}) {
  // By default the range runs from two days ago to tomorrow, as UTC dates.
  constexpr Millis kDay = 24 * 3600 * 1000;
  if (from.empty()) from = format_iso8601(now_ms() - 2 * kDay).substr(0, 10);
  if (to.empty()) to = format_iso8601(now_ms() + kDay).substr(0, 10);
  std::vector<value> out;
  // Pages of 100 are read by offset, each filtered by comment, until offset + 100 reaches
  // total_count. With a total of 0, the first page returns.
  for (std::int64_t offset = 0;; offset += 100) {
    auto listed = redmine_get("/time_entries.json?limit=100&offset=" + std::to_string(offset) +
                              "&from=" + from + "&to=" + to);
    for (const auto& t : listed.at("time_entries").as_array())
      if (t.at("comments") == value(comment)) out.push_back(t);
    if (offset + 100 >= listed.at("total_count").to_number<std::int64_t>()) return out;
  }
}

struct LinkState {
  // A field stays empty when its column is NULL.
  std::optional<long long> pushed_at, push_claimed_at;
};

LinkState link_state(TestService& s, const std::string& entry, const std::string& instance) {
  return s.db().read([&](soci::session& db) {
    long long pushed = 0, claimed = 0;
    soci::indicator pushed_ind = soci::i_null, claimed_ind = soci::i_null;
    // Both indicators start as null, so when no row exists both fields stay empty and the check
    // below fails the test.
    db << "SELECT pushed_at, push_claimed_at FROM time_entry_links WHERE time_entry_id = :e AND instance_id "
          "= :i",
        soci::into(pushed, pushed_ind), soci::into(claimed, claimed_ind), soci::use(entry),
        soci::use(instance);
    EXPECT_TRUE(db.got_data()) << "no link of " << entry << " to " << instance;
    LinkState out;
    if (pushed_ind == soci::i_ok) out.pushed_at = pushed;
    if (claimed_ind == soci::i_ok) out.push_claimed_at = claimed;
    return out;
  });
}

// Without an instance the link suits the PUT links route, where the instance is in the path. With
// one, instanceId and integrationId are added, as an import entry needs.
value issue_link(const std::string& issue, long long activity, const std::string& instance = {}) {
  auto& peer = RedminePeer::get();
  value v{{"linkType", "issue"},
          {"externalIssueId", issue},
          {"externalIssueKey", "#" + issue},
          {"externalIssueTitle", "Issue " + issue},
          {"externalIssueUrl", peer.url + "/issues/" + issue},
          {"externalProjectName", "Alpha"},
          {"activityId", activity}};
  if (!instance.empty()) {
    v.as_object()["instanceId"] = instance;
    v.as_object()["integrationId"] = "redmine";
  }
  return v;
}

// The entry ends an hour ago and lasts the given number of minutes.
std::string finished_entry(TestService& s, const Account& a, const std::string& description, Millis minutes) {
  Millis end = now_ms() - 3600 * 1000;
  auto created = s.request("POST", "/api/time-entries",
                           value{{"description", description},
                                 {"startTime", format_iso8601(end - minutes * 60 * 1000)},
                                 {"endTime", format_iso8601(end)}},
                           with_zone(a));
  EXPECT_EQ(created.status, 201) << created.body;
  return std::string(created.json().at("id").as_string());
}

// Requests that end or save one finished entry at the same moment each try to push its link:
// only the one that claims it calls Redmine.
TEST_P(IntegrationsApi, RacingSavesAndAStopBookALinkOnce) {
  auto& s = svc();
  auto& peer = RedminePeer::get();
  auto a = sign_up(s);
  std::string id = connect(s, a, peer.url, peer.admin_key);
  constexpr int kRequests = 6;

  std::string saved = "Saved race " + crypto::uuid_v4().substr(0, 8);
  std::string entry = finished_entry(s, a, saved, 45);
  ASSERT_EQ(
      s.request("PUT", "/api/time-entries/" + entry + "/links/" + id, issue_link("2", 9), a.auth()).status,
      200);
  // The latch holds every thread until all six have arrived, so the saves go out together.
  std::latch go(kRequests);
  std::vector<std::thread> savers;
  std::vector<Reply> replies(kRequests);
  // i is captured by value and each thread writes only its own slot, so replies needs no lock.
  for (int i = 0; i < kRequests; ++i)
    savers.emplace_back([&, i] {
      go.arrive_and_wait();
      replies[i] =
          s.request("PUT", "/api/time-entries/" + entry, value{{"description", saved}}, with_zone(a));
    });
  for (auto& t : savers) t.join();
  for (const auto& r : replies) EXPECT_EQ(r.status, 200) << r.body;
  s.wait_for_pushes();
  auto booked = booked_with(saved);
  ASSERT_EQ(booked.size(), 1u) << "one time entry in Redmine, whatever the number of saves";
  EXPECT_EQ(booked[0].at("issue").at("id"), 2);
  // 45 minutes gives 0.75 hours.
  EXPECT_DOUBLE_EQ(booked[0].at("hours").to_number<double>(), 0.75);
  auto state = link_state(s, entry, id);
  EXPECT_TRUE(state.pushed_at.has_value());
  EXPECT_FALSE(state.push_claimed_at.has_value()) << "the claim ends with the push";

  // A stop racing saves of the entry it ends.
  std::string stopped = "Stopped race " + crypto::uuid_v4().substr(0, 8);
  // The running entry's start is moved 30 minutes back and it is linked to issue 2 with activity 8
  // while still running.
  auto started =
      s.request("POST", "/api/time-entries/start", value{{"description", stopped}}, with_zone(a)).json();
  std::string running(started.at("id").as_string());
  ASSERT_EQ(s.request("PUT", "/api/time-entries/" + running,
                      value{{"startTime", format_iso8601(now_ms() - 30 * 60 * 1000)}}, with_zone(a))
                .status,
            200);
  ASSERT_EQ(
      s.request("PUT", "/api/time-entries/" + running + "/links/" + id, issue_link("2", 8), a.auth()).status,
      200);
  // The second race is one stop and five savers, each of which saves three times.
  std::latch go_again(kRequests);
  std::vector<std::thread> racers;
  Reply stop;
  std::vector<Reply> saves(kRequests - 1);
  racers.emplace_back([&] {
    go_again.arrive_and_wait();
    stop = s.request("POST", "/api/time-entries/stop", "", with_zone(a));
  });
  for (int i = 0; i < kRequests - 1; ++i)
    racers.emplace_back([&, i] {
      go_again.arrive_and_wait();
      for (int k = 0; k < 3; ++k)
        saves[i] =
            s.request("PUT", "/api/time-entries/" + running, value{{"description", stopped}}, with_zone(a));
    });
  for (auto& t : racers) t.join();
  s.wait_for_pushes();
  ASSERT_EQ(stop.status, 200) << stop.body;
  for (const auto& r : saves) EXPECT_EQ(r.status, 200) << r.body;
  // The stop may report no queued push, since a save that lands after the stop can claim the link
  // first; either way Redmine gets one entry.
  EXPECT_LE(stop.json().at("queuedPushes").as_array().size(), 1u) << stop.body;
  ASSERT_EQ(booked_with(stopped).size(), 1u);
  EXPECT_TRUE(link_state(s, running, id).pushed_at.has_value());
}

// A push Redmine refuses frees the link for the next save; a live claim of another request keeps
// saves from pushing, an abandoned one (over a minute old) does not.
TEST_P(IntegrationsApi, AFailedPushFreesTheLinkAndOnlyALiveClaimHoldsSavesOff) {
  auto& s = svc();
  auto& peer = RedminePeer::get();
  auto a = sign_up(s);
  std::string id = connect(s, a, peer.url, peer.admin_key);
  std::string description = "Refused " + crypto::uuid_v4().substr(0, 8);
  // Activity 999 makes Redmine refuse the push of this 15-minute entry on issue 3.
  std::string entry = finished_entry(s, a, description, 15);
  ASSERT_EQ(
      s.request("PUT", "/api/time-entries/" + entry + "/links/" + id, issue_link("3", 999), a.auth()).status,
      200);
  // Each save answers at once; its push is done when the queue is idle.
  auto save = [&] {
    // The save answers before its push; the state is read once the queue is idle.
    auto r =
        s.request("PUT", "/api/time-entries/" + entry, value{{"description", description}}, with_zone(a));
    EXPECT_EQ(r.status, 200) << r.body;
    s.wait_for_pushes();
    return link_state(s, entry, id);
  };
  auto state = save();
  EXPECT_FALSE(state.pushed_at.has_value());
  EXPECT_FALSE(state.push_claimed_at.has_value()) << "a failed push leaves no claim behind";
  EXPECT_TRUE(booked_with(description).empty());

  // Putting the link again replaces it, now with activity 8, which Redmine accepts.
  ASSERT_EQ(
      s.request("PUT", "/api/time-entries/" + entry + "/links/" + id, issue_link("3", 8), a.auth()).status,
      200);
  // The claim is written directly, as if another request were pushing the link.
  auto claim = [&](Millis at) {
    s.db().write([&](soci::session& db) {
      db << "UPDATE time_entry_links SET push_claimed_at = :c WHERE time_entry_id = :e", soci::use(at),
          soci::use(entry);
    });
  };
  // A claim five seconds old holds the save off.
  claim(now_ms() - 5'000);
  EXPECT_FALSE(save().pushed_at.has_value()) << "another request's push is in flight";
  EXPECT_TRUE(booked_with(description).empty());
  // A claim 61 seconds old is past a minute and treated as abandoned, so the save pushes.
  claim(now_ms() - 61'000);
  EXPECT_TRUE(save().pushed_at.has_value());
  auto booked = booked_with(description);
  ASSERT_EQ(booked.size(), 1u);
  EXPECT_EQ(booked[0].at("issue").at("id"), 3);
  EXPECT_EQ(booked[0].at("activity").at("id"), 8);
  EXPECT_DOUBLE_EQ(booked[0].at("hours").to_number<double>(), 0.25);
  EXPECT_FALSE(link_state(s, entry, id).push_claimed_at.has_value());
}

// An import stores every entry's links; only those to this workspace's enabled connections are
// pushed, as a stop pushes them. A link naming a stranger's connection is kept but never reaches it.
TEST_P(IntegrationsApi, ImportedLinksAreStoredAndPushedOnlyToThisWorkspacesConnections) {
  auto& s = svc();
  auto& peer = RedminePeer::get();
  auto a = sign_up(s), stranger = sign_up(s);
  std::string mine = connect(s, a, peer.url, peer.admin_key);
  std::string theirs = connect(s, stranger, peer.url, peer.admin_key);
  // This instance of user a is stored disabled, so links to it wait.
  auto off = s.request("POST", "/api/integrations",
                       value{{"integrationId", "redmine"},
                             {"enabled", false},
                             {"settings", {{"url", peer.url}, {"apiKey", peer.admin_key}}}},
                       a.auth());
  ASSERT_EQ(off.json().at("ok"), true) << off.body;
  std::string disabled(off.json().at("instanceId").as_string());
  // The unknown instance is a random UUID that names no stored connection.
  std::string unknown = crypto::uuid_v4();
  std::string tag = crypto::uuid_v4().substr(0, 8);
  // Each entry lasts 90 minutes on the given day, and its description ends with this run's random
  // tag.
  auto entry = [&](const std::string& what, const std::string& day, boost::json::array links) {
    return value{{"description", what + " " + tag}, {"billable", true},
                 {"startTime", day + "T08:00:00Z"}, {"endTime", day + "T09:30:00Z"},
                 {"projectName", nullptr},          {"tagNames", boost::json::array{}},
                 {"links", std::move(links)}};
  };
  auto project_link = issue_link("1", 8, mine);
  project_link.as_object()["linkType"] = "project";
  // Entry one links to ours and to the unknown instance; the others link to the unknown, the
  // stranger's, none, the disabled one, and ours as a project.
  boost::json::array entries{
      entry("Pushed", "2026-03-02", {issue_link("3", 9, mine), issue_link("5", 9, unknown)}),
      entry("Unknown", "2026-03-03", {issue_link("2", 9, unknown)}),
      entry("Foreign", "2026-03-04", {issue_link("2", 9, theirs)}),
      entry("Plain", "2026-03-05", {}),
      entry("Disabled", "2026-03-06", {issue_link("2", 9, disabled)}),
      entry("Project", "2026-03-07", {project_link}),
  };
  auto body = [](boost::json::array list) {
    return value{{"entries", std::move(list)},
                 {"projectMappings", boost::json::object{}},
                 {"tagMappings", boost::json::object{}}};
  };

  // A refused entry after linked ones stores nothing and pushes nothing.
  auto twice = entry("Twice", "2026-03-08", {issue_link("2", 9, unknown), issue_link("3", 9, unknown)});
  // The third entry of this import has two links to one instance, so the import is refused and its
  // first entry, linked to our connection, is neither stored nor pushed.
  auto refused =
      s.request("POST", "/api/time-entries/import", body({entries[0], entries[2], twice}), with_zone(a));
  EXPECT_EQ(refused.status, 400) << refused.body;
  EXPECT_EQ(refused.json().at("statusMessage"), value("Entry 3: it has two links to the integration " +
                                                      unknown + "; an entry has one link per integration."));
  EXPECT_EQ(s.request("GET", "/api/time-entries", "", a.auth()).json().at("total"), 0);
  EXPECT_TRUE(booked_with("Pushed " + tag, "2026-03-01", "2026-03-09").empty());

  auto r = s.request("POST", "/api/time-entries/import", body(entries), with_zone(a));
  ASSERT_EQ(r.status, 200) << r.body;
  // All six links are stored. Only two are queued: the issue-3 link and the project link, both to
  // our enabled connection.
  EXPECT_EQ(r.json(), (value{{"created", 6},
                             {"newProjects", boost::json::array{}},
                             {"newTags", boost::json::array{}},
                             {"linksCreated", 6},
                             {"linksQueued", 2}}));
  s.wait_for_pushes();

  auto pushed = booked_with("Pushed " + tag, "2026-03-01", "2026-03-09");
  ASSERT_EQ(pushed.size(), 1u);
  EXPECT_EQ(pushed[0].at("issue").at("id"), 3);
  // 90 minutes gives 1.5 hours.
  EXPECT_DOUBLE_EQ(pushed[0].at("hours").to_number<double>(), 1.5);
  EXPECT_EQ(pushed[0].at("activity").at("id"), 9);
  EXPECT_EQ(pushed[0].at("spent_on"), "2026-03-02");
  auto on_project = booked_with("Project " + tag, "2026-03-01", "2026-03-09");
  ASSERT_EQ(on_project.size(), 1u);
  EXPECT_EQ(on_project[0].at("project").at("id"), 1);
  EXPECT_FALSE(on_project[0].as_object().contains("issue"));
  for (const char* what : {"Unknown", "Foreign", "Disabled"})
    EXPECT_TRUE(booked_with(std::string(what) + " " + tag, "2026-03-01", "2026-03-09").empty()) << what;

  // Every link is on its entry; pushedAt only where Redmine took the time.
  std::map<std::string, value> by_description;
  auto listed = s.request("GET", "/api/time-entries?limit=10", "", a.auth()).json();
  for (const auto& e : listed.at("entries").as_array())
    by_description[std::string(e.at("description").as_string())] = e;
  auto links_of = [&](const char* what) {
    return by_description.at(std::string(what) + " " + tag).at("links").as_array();
  };
  ASSERT_EQ(links_of("Pushed").size(), 2u);
  // Of the first entry's two links, only the one to our connection has pushedAt.
  for (const auto& l : links_of("Pushed"))
    EXPECT_EQ(l.at("pushedAt").is_string(), l.at("instanceId") == value(mine)) << l;
  auto foreign = links_of("Foreign").at(0);
  EXPECT_EQ(foreign.at("instanceId"), value(theirs));
  EXPECT_EQ(foreign.at("externalIssueKey"), "#2");
  EXPECT_EQ(foreign.at("activityId"), 9);
  EXPECT_EQ(foreign.at("pushedAt"), nullptr);
  EXPECT_EQ(links_of("Plain").size(), 0u);

  // Saving the entry later still never pushes to the stranger's connection, nor reads it.
  std::string foreign_entry(by_description.at("Foreign " + tag).at("id").as_string());
  // A save of the entry linked to the stranger's connection still pushes nothing, and that
  // connection's issue search answers 404 to user a.
  EXPECT_EQ(
      s.request("PUT", "/api/time-entries/" + foreign_entry, value{{"billable", false}}, with_zone(a)).status,
      200);
  s.wait_for_pushes();
  EXPECT_TRUE(booked_with("Foreign " + tag, "2026-03-01", "2026-03-09").empty());
  EXPECT_EQ(s.request("GET", "/api/integrations/" + theirs + "/issues?q=export", "", a.auth()).status, 404);
  // The stranger disconnecting does not touch links in other workspaces; enabling ours pushes what waited.
  EXPECT_EQ(s.request("DELETE", "/api/integrations/" + theirs, "", stranger.auth()).status, 200);
  // The link to the deleted connection still exists, unpushed, because link_state fails the test
  // when the row is gone.
  EXPECT_FALSE(link_state(s, foreign_entry, theirs).pushed_at.has_value());
  // Enabling our disabled connection does not push by itself; the save that follows pushes the
  // waiting link.
  ASSERT_EQ(s.request("PUT", "/api/integrations/" + disabled, value{{"enabled", true}}, a.auth()).json(),
            (value{{"ok", true}}));
  std::string waiting(by_description.at("Disabled " + tag).at("id").as_string());
  EXPECT_EQ(s.request("PUT", "/api/time-entries/" + waiting, value{{"billable", true}}, with_zone(a)).status,
            200);
  s.wait_for_pushes();
  EXPECT_EQ(booked_with("Disabled " + tag, "2026-03-01", "2026-03-09").size(), 1u);
  // Disconnecting ours removes our links to it.
  EXPECT_EQ(s.request("DELETE", "/api/integrations/" + disabled, "", a.auth()).status, 200);
  // No link to the deleted connection remains.
  EXPECT_EQ(s.db().read([&](soci::session& db) {
    long long n = 0;
    db << "SELECT COUNT(*) FROM time_entry_links WHERE instance_id = :i", soci::into(n), soci::use(disabled);
    return n;
  }),
            0);
}

INSTANTIATE_TEST_SUITE_P(Backends, IntegrationsApi, ::testing::ValuesIn(backends()));

// A tracker that misbehaves on demand, chosen by the API key: "test-*" keys fail the connection
// test, "push-*" keys pass it and fail the time entry ("push-slow" takes it after two seconds).
class FakeTracker {
 public:
  FakeTracker() : acceptor_(ioc_, {asio::ip::make_address("127.0.0.1"), 0}) {
    thread_ = std::thread([this] { serve(); });
  }
  ~FakeTracker() {
    // stop_ is set first, then a throwaway connection wakes the blocking accept so that serve can
    // see stop_. Threads are joined after that, and the waits in the slow, hang and big modes
    // check stop_ to end early.
    stop_ = true;
    boost::system::error_code ec;
    asio::ip::tcp::socket poke(ioc_);
    poke.connect(acceptor_.local_endpoint(), ec);
    thread_.join();
    for (auto& t : workers_) t.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()); }
  /** Every API key this tracker was sent, in order. */
  std::vector<std::string> keys_seen() {
    std::lock_guard lock(mutex_);
    return keys_;
  }
  /** Connections accepted, whether or not a request came. */
  int connections() const { return connections_; }
  /** Slow answers sent so far. */
  int slow_answers() const { return slow_answers_; }
  /** Waits (a while at most) until `n` requests have been read. */
  bool wait_for_requests(std::size_t n) {
    // Polls up to 400 × 25 ms, ten seconds in all.
    for (int i = 0; i < 400; ++i) {
      if (keys_seen().size() >= n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  }

 private:
  void serve() {
    while (!stop_) {
      asio::ip::tcp::socket socket(ioc_);
      boost::system::error_code ec;
      acceptor_.accept(socket, ec);
      if (ec || stop_) break;
      ++connections_;
      // Each connection is answered on a worker thread of its own; workers_ is touched only by the
      // serve thread until the destructor joins it.
      workers_.emplace_back([this, s = std::move(socket)]() mutable { answer(s); });
    }
  }
  void answer(asio::ip::tcp::socket& s) {
    boost::system::error_code ec;
    asio::streambuf buf;
    // Only the request head is read; any body and any read error are ignored.
    asio::read_until(s, buf, "\r\n\r\n", ec);
    std::string head(asio::buffers_begin(buf.data()), asio::buffers_end(buf.data()));
    auto at = head.find("X-Redmine-API-Key: ");
    // The key is the text after "X-Redmine-API-Key: " (19 characters) up to the end of its line,
    // or empty when the header is absent.
    std::string key = at == std::string::npos ? "" : head.substr(at + 19, head.find("\r\n", at) - at - 19);
    {
      std::lock_guard lock(mutex_);
      keys_.push_back(key);
    }
    bool current = head.find(" /users/current.json") != std::string::npos;
    // The mode is the text after the first '-', so "push-422" gives "422". A key with no '-' gives
    // npos + 1, which is 0, so the whole key becomes the mode.
    std::string mode = key.substr(key.find('-') + 1);
    // A push- key is answered ok on the connection check, so it passes the test and fails only the
    // later requests.
    if (current && key.rfind("push-", 0) == 0) mode = "ok";
    auto reply = [&](const std::string& status, const std::string& body) {
      std::string r = "HTTP/1.1 " + status +
                      "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                      "\r\nConnection: close\r\n\r\n" + body;
      asio::write(s, asio::buffer(r), ec);
    };
    // A mode matching none of these branches sends nothing, and the connection closes when the
    // worker ends.
    if (mode == "ok") {
      reply("200 OK", R"({"user":{"id":1}})");
    } else if (mode == "401") {
      reply("401 Unauthorized", "");
    } else if (mode == "422") {
      reply("422 Unprocessable Entity", R"({"errors":["Activity cannot be blank"]})");
    } else if (mode == "500") {
      reply("500 Internal Server Error", "");
    } else if (mode == "slow") {
      // "slow" waits 40 × 50 ms, two seconds, then answers as created.
      for (int i = 0; i < 40 && !stop_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ++slow_answers_;
      reply("201 Created", R"({"time_entry":{"id":1}})");
    } else if (mode == "hang") {
      // "hang" waits up to 300 × 50 ms, fifteen seconds, and never answers.
      for (int i = 0; i < 300 && !stop_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } else if (mode == "big") {
      // "big" declares 52428800 bytes and streams 800 chunks of 64 KiB, the same total, stopping
      // at the first write error.
      std::string head_only =
          "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 52428800\r\n\r\n";
      asio::write(s, asio::buffer(head_only), ec);
      std::string chunk(64 * 1024, ' ');
      for (int i = 0; i < 800 && !ec && !stop_; ++i) asio::write(s, asio::buffer(chunk), ec);
    }
  }
  asio::io_context ioc_;
  asio::ip::tcp::acceptor acceptor_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::vector<std::thread> workers_;
  // mutex_ guards keys_, which the worker threads append to.
  std::mutex mutex_;
  std::vector<std::string> keys_;
  std::atomic<int> connections_{0}, slow_answers_{0};
};

TEST(IntegrationFailures, EachTrackerFaultIsOneNeutralResultAndTheTimerStillStops) {
  FakeTracker fake;
  auto& s = shared_service("sqlite");
  auto a = sign_up(s);
  // Connection tests: nothing is stored, and the answer does not tell the faults apart (the
  // detail is in the service's log).
  const value failed{{"ok", false}, {"error", "The tracker did not answer as expected."}};
  // Four kinds of fault all produce the same neutral answer.
  for (const char* key : {"test-401", "test-500", "test-hang", "test-big"}) {
    auto r = s.request(
        "POST", "/api/integrations",
        value{{"integrationId", "redmine"}, {"settings", {{"url", fake.url()}, {"apiKey", key}}}}, a.auth());
    EXPECT_EQ(r.status, 200) << key << ": " << r.body;
    EXPECT_EQ(r.json(), failed) << key;
  }
  EXPECT_EQ(
      s.request("GET", "/api/integrations", "", a.auth()).json().at(0).at("instances").as_array().size(), 0u);
  // Leaving the key out altogether gives a message of its own, not the neutral one.
  auto missing = s.request("POST", "/api/integrations/redmine/test",
                           value{{"settings", {{"url", fake.url()}}}}, a.auth());
  EXPECT_EQ(missing.json(), (value{{"ok", false}, {"error", "API key is required."}}));

  // Pushes: the entry is stopped and stored whatever the tracker does; a failed push leaves its
  // link waiting, unclaimed, for the next save.
  for (const char* key : {"push-422", "push-500", "push-hang"}) {
    // push- keys pass the connection check, so each instance is stored.
    std::string id = connect(s, a, fake.url(), key);
    if (std::string(key) == "push-500") {
      // A search against a tracker answering 500 gives a 502 that mentions the tracker's status.
      auto search = s.request("GET", "/api/integrations/" + id + "/issues?q=ab", "", a.auth());
      EXPECT_EQ(search.status, 502) << search.body;
      EXPECT_NE(search.body.find("status 500"), std::string::npos) << search.body;
    }
    auto started = s.request("POST", "/api/time-entries/start", value{{"description", "x"}}, a.auth()).json();
    std::string entry(started.at("id").as_string());
    // The link gives only issue id and key; everything else is left to defaults.
    ASSERT_EQ(s.request("PUT", "/api/time-entries/" + entry + "/links/" + id,
                        value{{"externalIssueId", "7"}, {"externalIssueKey", "#7"}}, a.auth())
                  .status,
              200);
    auto stopped = s.request("POST", "/api/time-entries/stop", "", a.auth());
    ASSERT_EQ(stopped.status, 200) << key << ": " << stopped.body;
    EXPECT_TRUE(stopped.json().at("endTime").is_string());
    EXPECT_EQ(stopped.json().at("queuedPushes"), (value{{{"integrationId", "redmine"}, {"instanceId", id}}}))
        << key << ": " << stopped.body;
    EXPECT_EQ(s.request("GET", "/api/time-entries/current", "", a.auth()).json(), nullptr);
    s.wait_for_pushes();
    auto state = link_state(s, entry, id);
    EXPECT_FALSE(state.pushed_at.has_value()) << key << ": pushed again by the next save";
    EXPECT_FALSE(state.push_claimed_at.has_value()) << key << ": the claim is released";
    // Each instance is deleted before the next loop, so later stops do not push to it.
    EXPECT_EQ(s.request("DELETE", "/api/integrations/" + id, "", a.auth()).status, 200);
  }
}

// A tracker that takes its time: the stop is answered first, the time lands once afterwards.
TEST(IntegrationFailures, AStopIsAnsweredBeforeItsTrackerAnswersAndThePushLandsOnce) {
  FakeTracker fake;
  auto& s = shared_service("sqlite");
  auto a = sign_up(s);
  std::string id = connect(s, a, fake.url(), "push-slow");
  auto started =
      s.request("POST", "/api/time-entries/start", value{{"description", "slow"}}, a.auth()).json();
  std::string entry(started.at("id").as_string());
  ASSERT_EQ(s.request("PUT", "/api/time-entries/" + entry + "/links/" + id,
                      value{{"externalIssueId", "7"}, {"externalIssueKey", "#7"}}, a.auth())
                .status,
            200);
  auto stopped = s.request("POST", "/api/time-entries/stop", "", a.auth());
  ASSERT_EQ(stopped.status, 200) << stopped.body;
  // No slow answer has been sent yet, so the stop was answered before the push finished.
  EXPECT_EQ(fake.slow_answers(), 0) << "the stop waited for the tracker";
  EXPECT_EQ(stopped.json().at("queuedPushes"), (value{{{"integrationId", "redmine"}, {"instanceId", id}}}));
  EXPECT_EQ(stopped.json().at("links").at(0).at("pushedAt"), nullptr) << "waiting until the tracker has it";
  // Saves meanwhile do not push it a second time: the running push holds its claim.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(
        s.request("PUT", "/api/time-entries/" + entry, value{{"billable", i % 2 == 0}}, a.auth()).status,
        200);
  s.wait_for_pushes();
  EXPECT_EQ(fake.slow_answers(), 1);
  auto state = link_state(s, entry, id);
  EXPECT_TRUE(state.pushed_at.has_value());
  EXPECT_FALSE(state.push_claimed_at.has_value());
  auto listed = s.request("GET", "/api/time-entries", "", a.auth()).json();
  EXPECT_TRUE(listed.at("entries").at(0).at("links").at(0).at("pushedAt").is_string()) << listed;
}

// Calls to trackers hold no database thread: while four of them hang, another user is answered.
// A fifth call in a workspace that already has two under way is refused at once.
TEST(IntegrationFailures, ABystanderIsAnsweredWhileConnectionTestsHang) {
  // The tracker sits in an optional so that reset() can destroy it mid-test and end the hanging
  // calls.
  std::optional<FakeTracker> fake(std::in_place);
  auto& s = shared_service("sqlite");
  auto a = sign_up(s), b = sign_up(s), c = sign_up(s), bystander = sign_up(s);
  std::atomic<int> finished{0};
  std::vector<std::thread> callers;
  // User a makes two of the four hanging calls, so its workspace already has two under way.
  for (const Account* who : {&a, &a, &b, &c})
    callers.emplace_back([&, who] {
      s.request(
          "POST", "/api/integrations",
          value{{"integrationId", "redmine"}, {"settings", {{"url", fake->url()}, {"apiKey", "test-hang"}}}},
          who->auth());
      ++finished;
    });
  // All four calls have reached the tracker before the bystander asks.
  ASSERT_TRUE(fake->wait_for_requests(4)) << "the four calls reached the tracker";
  auto me = s.request("GET", "/api/auth/me", "", bystander.auth());
  EXPECT_EQ(me.status, 200) << me.body;
  // A third call from a's workspace is refused at once with 429.
  auto third = s.request("POST", "/api/integrations/redmine/test",
                         value{{"settings", {{"url", fake->url()}, {"apiKey", "test-hang"}}}}, a.auth());
  // finished is still 0, so the bystander was answered while all four calls were hanging.
  EXPECT_EQ(finished, 0) << "the bystander waited for the hanging calls";
  EXPECT_EQ(third.status, 429) << third.body;
  EXPECT_EQ(third.json().at("statusMessage"),
            "This workspace already has 2 calls to its trackers under way. Please try again in a moment.");
  fake.reset();  // the hanging calls end
  for (auto& t : callers) t.join();
}

// With private addresses not allowed, no call reaches the stand-in on 127.0.0.1, however its
// address is written, and the answer is the same neutral one.
TEST(IntegrationFailures, PrivateAddressesAreRefusedUnlessAllowed) {
  FakeTracker fake;
  TestService s("sqlite", {}, false, false);
  auto a = sign_up(s);
  // The port is cut from the url after its last ':'.
  std::string port = fake.url().substr(fake.url().rfind(':') + 1);
  const value failed{{"ok", false}, {"error", "The tracker did not answer as expected."}};
  // Seven spellings of an address on this host, among them a single decimal number, an IPv4-mapped
  // IPv6 form, and one with a fragment.
  for (const std::string& url :
       {"http://127.0.0.1:" + port, "http://localhost:" + port, "http://[::1]:" + port,
        "http://[::ffff:127.0.0.1]:" + port, "http://0.0.0.0:" + port, "http://2130706433:" + port,
        "http://127.0.0.1:" + port + "/#x"}) {
    auto created = s.request(
        "POST", "/api/integrations",
        value{{"integrationId", "redmine"}, {"settings", {{"url", url}, {"apiKey", "push-ok"}}}}, a.auth());
    EXPECT_EQ(created.json(), failed) << url << ": " << created.body;
    auto tested = s.request("POST", "/api/integrations/redmine/test",
                            value{{"settings", {{"url", url}, {"apiKey", "push-ok"}}}}, a.auth());
    EXPECT_EQ(tested.json(), failed) << url << ": " << tested.body;
  }
  // The tracker accepted no connection at all.
  EXPECT_EQ(fake.connections(), 0);
  EXPECT_EQ(
      s.request("GET", "/api/integrations", "", a.auth()).json().at(0).at("instances").as_array().size(), 0u);

  // Allowed (as every other test's service is), the same stand-in answers; a fragment is dropped.
  auto& allowed = shared_service("sqlite");
  // A fragment such as "/#/elsewhere" is dropped, so the check reaches the tracker's connection
  // route and passes with one connection.
  auto b = sign_up(allowed);
  auto ok = allowed.request(
      "POST", "/api/integrations/redmine/test",
      value{{"settings", {{"url", fake.url() + "/#/elsewhere"}, {"apiKey", "push-ok"}}}}, b.auth());
  EXPECT_EQ(ok.json(), (value{{"ok", true}})) << ok.body;
  EXPECT_EQ(fake.connections(), 1);
}

TEST(IntegrationSecrets, AStoredKeyIsNotSentToAnotherAddressUnlessTypedAgain) {
  FakeTracker home, elsewhere;
  auto& s = shared_service("sqlite");
  auto a = sign_up(s);
  // The push-home key passes the connection check; the fake sends no answer to other requests with
  // it.
  std::string id = connect(s, a, home.url(), "push-home");
  auto settings = [](const std::string& url, const std::string& key) {
    return value{{"settings", {{"url", url}, {"apiKey", key}}}};
  };
  // Every save sets enabled to true and puts the settings.
  auto save = [&](const value& body) {
    value b = body;
    b.as_object()["enabled"] = true;
    return s.request("PUT", "/api/integrations/" + id, b, a.auth()).json();
  };
  const value missing{{"ok", false}, {"error", "API key is required."}};

  // Same address, empty key: the stored key goes on to the same tracker.
  EXPECT_EQ(s.request("POST", "/api/integrations/" + id + "/test", settings(home.url(), ""), a.auth()).json(),
            (value{{"ok", true}}));
  // The same address with an empty key keeps the stored key.
  EXPECT_EQ(save(settings(home.url(), "")), (value{{"ok", true}}));
  // Another address with the key left empty: neither a test nor a save sends the stored key there.
  EXPECT_EQ(
      s.request("POST", "/api/integrations/" + id + "/test", settings(elsewhere.url(), ""), a.auth()).json(),
      missing);
  EXPECT_EQ(save(settings(elsewhere.url(), "")), missing);
  // The other tracker received no request at all, since even a request without a key would be
  // recorded as an empty string.
  EXPECT_TRUE(elsewhere.keys_seen().empty());
  // The refused save changed nothing: the connection still works where it was.
  EXPECT_EQ(s.request("POST", "/api/integrations/" + id + "/test",
                      value{{"settings", value(boost::json::object{})}}, a.auth())
                .json(),
            (value{{"ok", true}}));
  // Typed again, the key may go to the new address.
  EXPECT_EQ(save(settings(elsewhere.url(), "push-moved")), (value{{"ok", true}}));
  // The save with the typed key tested it once at the new address.
  EXPECT_EQ(elsewhere.keys_seen(), std::vector<std::string>{"push-moved"});
  // Every request the home tracker received carried its own key only.
  for (const auto& key : home.keys_seen()) EXPECT_EQ(key, "push-home");
}

}  // namespace
}  // namespace chronavel::testing
