// The team overview: figures of two members seen from two time zones at a fixed moment.
#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "test_support.hpp"

namespace chronavel::testing {
namespace {

using boost::json::value;

// Returns a JSON string's own characters without quotes and serializes any other value, so an id
// in the reply compares with an Account id as text whatever JSON type carries it.
std::string text(const boost::json::value& v) {
  return v.is_string() ? std::string(v.as_string()) : boost::json::serialize(v);
}

// Fixture run once per backend from the instantiation at the end; its helpers wrap the shared
// test_support calls for this fixture's service.
class TeamApi : public BackendTest {
 protected:
  void add_member(const std::string& workspace_id, const Account& who, const std::string& role) {
    testing::add_member(svc(), workspace_id, who.id, role);
  }
  // An empty `end` leaves the entry open, which the dashboard counts as a running timer; entries
  // added without `project_id` land in the no-project row of projectBreakdown.
  void add_entry(const std::string& workspace_id, const Account& who, const std::string& start,
                 const std::string& end, const std::string& project_id = "",
                 const std::string& description = "") {
    std::optional<Millis> to = end.empty() ? std::nullopt : parse_iso8601(end);
    insert_entry(svc(),
                 {workspace_id, who.id, project_id, {}, *parse_iso8601(start), to, false, description});
  }
};

// Pins the pipeline's clock to `at` while the object lives and puts `now_ms` back in the
// destructor, so the pin also ends when an ASSERT returns early from the test; the Pipeline must
// outlive it.
struct FixedClock {
  Pipeline& service;
  FixedClock(Pipeline& s, Millis at) : service(s) {
    service.clock = [at] { return at; };
  }
  ~FixedClock() { service.clock = now_ms; }
};

TEST_P(TeamApi, FiguresFollowTheCallersZoneAndTheRunningTimerCountsUpToNow) {
  auto ann = sign_up(svc(), "Ann"), bob = sign_up(svc(), "Bob"), vera = sign_up(svc(), "Vera");
  auto created = svc().request(
      "POST", "/api/workspaces",
      value{{"name", "Acme Studio"}, {"slug", "acme-" + crypto::uuid_v4().substr(0, 8)}}, ann.auth());
  ASSERT_EQ(created.status, 201);
  std::string team(created.json().at("id").as_string());
  add_member(team, bob, "member");
  add_member(team, vera, "viewer");
  auto project =
      svc().request("POST", "/api/projects", value{{"name", "Poster"}, {"color", "#ef4444"}}, ann.in(team));
  ASSERT_EQ(project.status, 201) << project.body;
  std::string poster(project.json().at("id").as_string());

  // Wednesday 2026-03-18 12:00Z: 01:00 on Thursday in Auckland (UTC+13), 08:00 on Wednesday in New York
  // (UTC-4).
  add_entry(team, ann, "2026-03-18T11:00:00Z", "2026-03-18T11:30:00Z");          // 1800 s
  add_entry(team, bob, "2026-03-18T05:00:00Z", "2026-03-18T07:00:00Z");          // 7200 s
  add_entry(team, bob, "2026-03-18T11:40:00Z", "", "", "Sketching");             // running: 1200 s
  add_entry(team, ann, "2026-02-28T23:00:00Z", "2026-03-01T01:00:00Z");          // 7200 s
  add_entry(team, ann, "2026-03-16T02:00:00Z", "2026-03-16T03:00:00Z", poster);  // 3600 s
  // This December entry lies before every window and every trend day, so no figure includes it.
  add_entry(team, ann, "2025-12-01T10:00:00Z", "2025-12-01T18:00:00Z");          // long ago
  // Ann's hour in her personal workspace stays out of every team figure.
  add_entry(ann.personal_workspace, ann, "2026-03-18T09:00:00Z",
            "2026-03-18T10:00:00Z");                                     // another workspace
  // Vera's timer runs in her personal workspace, so she is listed in memberBreakdown with zeros
  // while activeTimers holds only Bob's.
  add_entry(vera.personal_workspace, vera, "2026-03-18T11:50:00Z", "");  // running elsewhere
  // Pinned after the inserts at 12:00Z, so Bob's open entry counts 11:40 to 12:00, which is 1200
  // s.
  FixedClock at(svc().areas().pipeline, *parse_iso8601("2026-03-18T12:00:00Z"));

  // Expected seconds for one member in the caller's today, week and month.
  struct Member {
    long long today, week, month;
  };
  // Auckland worked through: its today starts at 2026-03-18T11:00Z, so Ann's 1800 and Bob's
  // running 1200 give 3000. The week from Monday the 16th local adds Ann's 3600 and Bob's 7200 for
  // 13800. March starts at 2026-02-28T11:00Z and takes in Ann's 7200 across midnight for 21000. In
  // New York Bob's 05:00Z entry falls on the same local day, but Ann's two early entries fall on
  // Sunday the 15th and on 28 February.
  struct Case {
    std::string zone;
    long long today, week, month;
    Member ann, bob;
    std::vector<std::pair<std::string, long long>> trends;
    // Sum of the entries without a project inside the month: 1800 + 7200 + 1200 + 7200 = 17400 in
    // Auckland, and 10200 in New York, where the February entry falls before March; adding
    // Poster's 3600 gives each zone's month total.
    long long no_project;
  } cases[] = {
      {"Pacific/Auckland",
       3000,
       13800,
       21000,
       {1800, 5400, 12600},
       {1200, 8400, 8400},
       {{"2026-03-01", 7200}, {"2026-03-16", 3600}, {"2026-03-18", 7200}, {"2026-03-19", 3000}},
       17400},
      {"America/New_York",
       10200,
       10200,
       13800,
       {1800, 1800, 5400},
       {8400, 8400, 8400},
       {{"2026-02-28", 7200}, {"2026-03-15", 3600}, {"2026-03-18", 10200}},
       10200},
  };
  for (const auto& c : cases) {
    // Each member, the viewer included, must get the same workspace-wide figures, so the dashboard
    // does not narrow to the caller's own entries.
    for (const auto* who : {&ann, &bob, &vera}) {
      auto r = svc().request("GET", "/api/workspaces/" + team + "/dashboard", "",
                             {{"Authorization", "Bearer " + who->token}, {"X-Time-Zone", c.zone}});
      ASSERT_EQ(r.status, 200) << r.body;
      auto d = r.json();
      EXPECT_EQ(d.at("hoursToday"), c.today) << c.zone;
      EXPECT_EQ(d.at("hoursWeek"), c.week) << c.zone;
      EXPECT_EQ(d.at("hoursMonth"), c.month) << c.zone;

      auto members = d.at("memberBreakdown").as_array();
      // All three members are listed, even Vera with nothing tracked here.
      ASSERT_EQ(members.size(), 3u);
      for (const auto& m : members) {
        // Any member that is neither Ann nor Bob, here Vera, must show zeros.
        Member expected{0, 0, 0};
        if (text(m.at("userId")) == ann.id) expected = c.ann;
        if (text(m.at("userId")) == bob.id) expected = c.bob;
        EXPECT_EQ(m.at("hoursToday"), expected.today) << c.zone << " " << m.at("name");
        EXPECT_EQ(m.at("hoursWeek"), expected.week) << c.zone << " " << m.at("name");
        EXPECT_EQ(m.at("hoursMonth"), expected.month) << c.zone << " " << m.at("name");
        // Only Bob has a timer running in this workspace.
        EXPECT_EQ(m.at("activeTimer").as_bool(), text(m.at("userId")) == bob.id);
      }

      auto timers = d.at("activeTimers").as_array();
      ASSERT_EQ(timers.size(), 1u);
      EXPECT_EQ(text(timers[0].at("userId")), bob.id);
      EXPECT_EQ(timers[0].at("userName"), "Bob");
      EXPECT_EQ(timers[0].at("description"), "Sketching");
      // startTime is answered in ISO 8601 with milliseconds and a Z suffix.
      EXPECT_EQ(timers[0].at("startTime"), "2026-03-18T11:40:00.000Z");
      // The running entry has no project, so the key is left out rather than set to null.
      EXPECT_FALSE(timers[0].as_object().contains("projectName"));

      // Trend days follow the zone: in Auckland Bob's 7200 falls on the 18th and the day's 3000 on
      // the 19th, while in New York both merge into 10200 on the 18th. New York's trends still
      // reach back to 28 February, yet the December entry never shows.
      auto trends = d.at("dailyTrends").as_array();
      ASSERT_EQ(trends.size(), c.trends.size()) << c.zone << " " << boost::json::serialize(trends);
      for (std::size_t i = 0; i < trends.size(); ++i) {
        EXPECT_EQ(text(trends[i].at("date")), c.trends[i].first) << c.zone;
        EXPECT_EQ(trends[i].at("total"), c.trends[i].second) << c.zone;
      }

      auto projects = d.at("projectBreakdown").as_array();
      ASSERT_EQ(projects.size(), 2u);
      // The no-project row comes first with a null projectId; its memberCount is 2 because Ann and
      // Bob both tracked time without a project.
      EXPECT_EQ(projects[0].at("projectId"), nullptr);
      EXPECT_EQ(projects[0].at("total"), c.no_project);
      EXPECT_EQ(projects[0].at("memberCount"), 2);
      EXPECT_EQ(text(projects[1].at("projectId")), poster);
      EXPECT_EQ(projects[1].at("projectName"), "Poster");
      EXPECT_EQ(projects[1].at("projectColor"), "#ef4444");
      EXPECT_EQ(projects[1].at("memberCount"), 1);
      // Poster's 3600 is the same in both zones because its entry falls inside March in each.
      EXPECT_EQ(projects[1].at("total"), 3600);
    }
  }

  // A personal workspace has no team overview: 400 with a non-empty statusMessage.
  auto personal =
      svc().request("GET", "/api/workspaces/" + ann.personal_workspace + "/dashboard", "", ann.auth());
  EXPECT_EQ(personal.status, 400);
  EXPECT_FALSE(personal.json().at("statusMessage").as_string().empty());
  auto stranger = sign_up(svc());
  // A signed-in user outside the workspace gets 403.
  EXPECT_EQ(svc().request("GET", "/api/workspaces/" + team + "/dashboard", "", stranger.auth()).status, 403);
}

// Runs each test of the fixture once for every entry of backends().
INSTANTIATE_TEST_SUITE_P(Backends, TeamApi, ::testing::ValuesIn(backends()));

}  // namespace
}  // namespace chronavel::testing
