// Planned time blocks and the calendar's month report over real HTTP.
#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "core/local_time.hpp"
#include "test_support.hpp"

namespace chronavel::testing {
namespace {

using boost::json::value;

// Fixture shared by the calendar tests; each helper sends real HTTP requests through svc() against
// the backend that the test parameter picks.
class CalendarApi : public BackendTest {
 protected:
  std::string post(const std::string& path, const value& body, const Headers& headers) {
    // SCOPED_TRACE adds the path to any failure raised inside created_id, so a failing create
    // shows which endpoint refused it.
    SCOPED_TRACE(path);
    return created_id(svc().request("POST", path, body, headers));
  }
  std::string plan(const Headers& h, const std::string& start, const std::string& end,
                   const value& extra = {}) {
    // Keys of `extra` are copied over the defaults, so a test can replace the description (as with
    // "A" to "D") or add projectId; the default null `extra` is not an object and adds nothing.
    value body{{"description", "plan"}, {"startTime", start}, {"endTime", end}};
    if (extra.is_object())
      for (const auto& [k, v] : extra.as_object()) body.as_object()[k] = v;
    return post("/api/scheduled-entries", body, h);
  }
  std::string entry(const Headers& h, const std::string& start, const value& end, const value& extra = {}) {
    // The end is a JSON value rather than a string so that nullptr can be posted, which starts a
    // running entry with no end.
    value body{{"description", "work"}, {"startTime", start}, {"endTime", end}};
    if (extra.is_object())
      for (const auto& [k, v] : extra.as_object()) body.as_object()[k] = v;
    return post("/api/time-entries", body, h);
  }
  int stored_plans(const std::string& user_id) {
    // Counts rows straight from the table instead of through the API, so a refused create that
    // still wrote a row would show up here.
    return svc().db().read([&](soci::session& s) {
      int n = 0;
      s << "SELECT COUNT(*) FROM scheduled_entries WHERE user_id = :u", soci::into(n), soci::use(user_id);
      return n;
    });
  }
  // A team owned by `owner` with the others added in the given roles.
  std::string team(const Account& owner, const std::vector<std::pair<const Account*, std::string>>& members) {
    // The slug gets eight characters of a fresh UUID so that repeated calls do not collide on the
    // slug.
    auto id = post("/api/workspaces", value{{"name", "T"}, {"slug", "t-" + crypto::uuid_v4().substr(0, 8)}},
                   owner.auth());
    // Members are added directly with the given role, so the tests do not depend on any invite
    // flow.
    for (const auto& [who, role] : members) add_member(svc(), id, who->id, role);
    return id;
  }
  value report(const Headers& h, const std::string& query, const std::string& zone) {
    // The zone header is added to a copy, so the caller's headers are left unchanged; the zone
    // decides which local day each block is counted on.
    Headers with_zone = h;
    with_zone.emplace_back("X-Time-Zone", zone);
    auto r = svc().request("GET", "/api/reports/calendar?" + query, "", with_zone);
    EXPECT_EQ(r.status, 200) << query << " " << r.body;
    return r.json();
  }
};

// Keeps the response order, so comparing the result also checks how the server sorts the entries.
std::vector<std::string> descriptions(const value& list) {
  std::vector<std::string> out;
  for (const auto& e : list.at("entries").as_array()) out.emplace_back(e.at("description").as_string());
  return out;
}

TEST_P(CalendarApi, PlansAreOwnedValidatedAndKeptWhenTheirProjectGoes) {
  auto owner = sign_up(svc());
  auto colleague = sign_up(svc());
  auto viewer = sign_up(svc());
  auto outsider = sign_up(svc());
  auto t = team(owner, {{&colleague, "member"}, {&viewer, "viewer"}});
  auto project = post("/api/projects", value{{"name", "Roadmap"}, {"color", "#ff0000"}}, owner.in(t));
  auto personal_project = post("/api/projects", value{{"name", "Mine only"}}, owner.auth());

  // The start carries a +02:00 offset, so 09:00+02:00 is 07:00Z; with an end of 08:30Z the
  // duration is 90 min = 5400 s, and both times come back normalised to UTC with milliseconds.
  auto created = svc().request("POST", "/api/scheduled-entries",
                               value{{"description", "Write"},
                                     {"projectId", project},
                                     {"startTime", "2024-05-01T09:00:00+02:00"},
                                     {"endTime", "2024-05-01T08:30:00Z"}},
                               owner.in(t));
  ASSERT_EQ(created.status, 201) << created.body;
  auto c = created.json();
  // Comparing the serialised text also checks key order and that no extra fields are present.
  EXPECT_EQ(
      boost::json::serialize(c),
      boost::json::serialize(value{{"id", c.at("id")},
                                   {"description", "Write"},
                                   {"projectId", project},
                                   {"project", {{"id", project}, {"name", "Roadmap"}, {"color", "#ff0000"}}},
                                   {"startTime", "2024-05-01T07:00:00.000Z"},
                                   {"endTime", "2024-05-01T08:30:00.000Z"},
                                   {"duration", 5400}}));
  std::string mine(c.at("id").as_string());
  auto theirs = plan(colleague.in(t), "2024-05-01T10:00:00Z", "2024-05-01T11:00:00Z");

  // An empty id targets the collection path; a null body is sent as an empty string.
  struct Case {
    const char* what;
    const Account* who;
    std::string method, id;
    value body;
    int status;
  };
  const std::string path = "/api/scheduled-entries";
  // The cases run in order on shared data: the resize (200) moves `mine` to 06:45–08:45Z, and the
  // earlier start of 09:00Z is refused because it lies past the stored end of 08:30Z. An outsider
  // gets 404 rather than 403, because the plan's workspace is not theirs.
  const std::vector<Case> cases = {
      {"a viewer cannot plan", &viewer, "POST", "",
       value{{"startTime", "2024-05-02T08:00:00Z"}, {"endTime", "2024-05-02T09:00:00Z"}}, 403},
      {"an end before the start", &owner, "POST", "",
       value{{"startTime", "2024-05-02T08:00:00Z"}, {"endTime", "2024-05-02T07:00:00Z"}}, 400},
      {"an end at the start", &owner, "POST", "",
       value{{"startTime", "2024-05-02T08:00:00Z"}, {"endTime", "2024-05-02T08:00:00Z"}}, 400},
      {"no end", &owner, "POST", "", value{{"startTime", "2024-05-02T08:00:00Z"}}, 400},
      {"a project of another workspace", &owner, "POST", "",
       value{{"projectId", personal_project},
             {"startTime", "2024-05-02T08:00:00Z"},
             {"endTime", "2024-05-02T09:00:00Z"}},
       400},
      {"another member's plan", &colleague, "PUT", mine, value{{"description", "hijack"}}, 403},
      {"a plan of a workspace one is not in", &outsider, "PUT", mine, value{{"description", "hijack"}}, 404},
      {"an unknown plan", &owner, "PUT", "no-such-id", value{{"description", "x"}}, 404},
      {"a start moved past the end", &owner, "PUT", mine, value{{"startTime", "2024-05-01T09:00:00Z"}}, 400},
      {"a time that is no time", &owner, "PUT", mine, value{{"endTime", "soon"}}, 400},
      {"a description that is no text", &owner, "PUT", mine, value{{"description", 5}}, 400},
      {"the resize: two times alone", &owner, "PUT", mine,
       value{{"startTime", "2024-05-01T06:45:00Z"}, {"endTime", "2024-05-01T08:45:00Z"}}, 200},
      {"deleting another member's plan", &colleague, "DELETE", mine, value{}, 403},
      {"a viewer deleting a plan", &viewer, "DELETE", theirs, value{}, 403},
  };
  // Taken before the loop, so any row stored by a refused POST would change the count.
  int before = stored_plans(owner.id);
  for (const auto& k : cases) {
    auto r = svc().request(k.method, k.id.empty() ? path : path + "/" + k.id,
                           k.body.is_null() ? std::string{} : boost::json::serialize(k.body), k.who->in(t));
    EXPECT_EQ(r.status, k.status) << k.what << ": " << r.body;
    // Every refusal must carry a non-empty statusMessage for the client to show.
    if (r.status >= 400) {
      EXPECT_FALSE(r.json().at("statusMessage").as_string().empty()) << k.what;
    }
  }
  EXPECT_EQ(stored_plans(owner.id), before) << "refused creates store nothing";

  auto list = [&](const std::string& query, const Account& who) {
    auto r = svc().request("GET", path + "?" + query, "", who.in(t));
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json();
  };
  // Without memberId the viewer sees every member's plans; "Write" (06:45Z) comes before the
  // colleague's 10:00Z plan.
  auto day = list("from=2024-05-01T00:00:00Z&to=2024-05-02T00:00:00Z", viewer);
  ASSERT_EQ(day.at("entries").as_array().size(), 2u) << "every member's plans without memberId";
  auto stored = day.at("entries").at(0);
  EXPECT_EQ(stored.at("description"), "Write") << "refused edits changed nothing";
  EXPECT_EQ(stored.at("startTime"), "2024-05-01T06:45:00.000Z");
  EXPECT_EQ(stored.at("endTime"), "2024-05-01T08:45:00.000Z");
  // The resize sent only the two times, so projectId and description must be unchanged.
  EXPECT_EQ(stored.at("projectId"), value(project)) << "a resize leaves the other fields alone";

  // Deleting the project keeps the plan but empties its link, which the next lines check.
  ASSERT_EQ(svc().request("DELETE", "/api/projects/" + project, "", owner.in(t)).status, 200);
  auto after = list("from=2024-05-01T00:00:00Z&to=2024-05-02T00:00:00Z&memberId=" + owner.id, owner);
  ASSERT_EQ(after.at("entries").as_array().size(), 1u);
  EXPECT_EQ(after.at("entries").at(0).at("project"), nullptr);
  EXPECT_EQ(after.at("entries").at(0).at("projectId"), nullptr);

  EXPECT_EQ(svc().request("DELETE", path + "/" + mine, "", owner.in(t)).status, 200);
  // The second delete of the same id finds nothing and answers 404.
  EXPECT_EQ(svc().request("DELETE", path + "/" + mine, "", owner.in(t)).status, 404);
  EXPECT_EQ(stored_plans(owner.id), 0);
}

// Overlap here is half-open: a plan counts when it starts before `to` and ends after `from`, so
// touching at an edge does not count.
TEST_P(CalendarApi, RangeQueryAnswersEveryPlanThatOverlaps) {
  auto a = sign_up(svc());
  plan(a.auth(), "2024-05-01T08:00:00Z", "2024-05-01T09:00:00Z", value{{"description", "A"}});
  plan(a.auth(), "2024-05-01T09:30:00Z", "2024-05-01T10:30:00Z", value{{"description", "B"}});
  plan(a.auth(), "2024-04-30T23:00:00Z", "2024-05-01T01:00:00Z", value{{"description", "C"}});
  plan(a.auth(), "2024-05-01T09:45:00Z", "2024-05-01T10:00:00Z", value{{"description", "D"}});
  auto q = [&](const std::string& query) {
    auto r = svc().request("GET", "/api/scheduled-entries?" + query, "", a.auth());
    EXPECT_EQ(r.status, 200) << r.body;
    return descriptions(r.json());
  };
  using V = std::vector<std::string>;
  // From 09:00 to 10:00Z: A ends exactly at 09:00 and is left out; B (09:30) and D (09:45) overlap
  // and come back in start order.
  EXPECT_EQ(q("from=2024-05-01T09:00:00.000Z&to=2024-05-01T10:00:00.000Z"), (V{"B", "D"}))
      << "A ends at from";
  // C runs 23:00–01:00Z across midnight and overlaps 00:30, so it comes back first, ahead of A at
  // 08:00.
  EXPECT_EQ(q("from=2024-05-01T00:30:00Z&to=2024-05-01T08:30:00Z"), (V{"C", "A"})) << "oldest first";
  EXPECT_EQ(q("from=2024-05-01T10:30:00Z&to=2024-05-02T00:00:00Z"), (V{})) << "B ends where the range begins";
  // memberId naming the caller is accepted and returns all four plans.
  EXPECT_EQ(q("from=2024-05-01T00:00:00Z&to=2024-05-02T00:00:00Z&memberId=" + a.id).size(), 4u);
  // Refused queries: no parameters, no `to`, a `from` that is no time, `from` after `to`, and a
  // memberId that is not a member.
  for (const char* bad : {"", "from=2024-05-01T00:00:00Z", "from=yesterday&to=2024-05-02T00:00:00Z",
                          "from=2024-05-02T00:00:00Z&to=2024-05-01T00:00:00Z",
                          "from=2024-05-01T00:00:00Z&to=2024-05-02T00:00:00Z&memberId=someone-else"})
    EXPECT_EQ(svc().request("GET", std::string("/api/scheduled-entries?") + bad, "", a.auth()).status, 400)
        << bad;
}

// One day's record of the report, or null.
value day_of(const value& report, const std::string& date) {
  // The date is compared as a JSON string against the report's "date" field.
  for (const auto& d : report.at("days").as_array())
    if (d.at("date") == date.c_str()) return d;
  // Returning null rather than throwing lets a caller test is_null, as the running-entry check
  // does.
  return nullptr;
}

// Keeps the report's order; the expectations below show that only days with data appear, in
// ascending order.
std::vector<std::string> dates(const value& report) {
  std::vector<std::string> out;
  for (const auto& d : report.at("days").as_array()) out.emplace_back(d.at("date").as_string());
  return out;
}

TEST_P(CalendarApi, MonthReportCountsEachBlockOnItsLocalStartDayAcrossDaylightSaving) {
  auto a = sign_up(svc());
  auto p = post("/api/projects", value{{"name", "P"}, {"color", "#123456"}}, a.auth());
  // Prague: 2024-03-31 is 23 hours long and starts at 2024-03-30T23:00Z; 1 April starts at 22:00Z.
  entry(a.auth(), "2024-03-30T23:30:00Z", "2024-03-31T00:30:00Z", value{{"projectId", p}});  // 31st, 1 h
  // 21:30Z is 23:30 local (UTC+2 after the change), still before 1 April, which begins at 22:00Z.
  entry(a.auth(), "2024-03-31T21:30:00Z", "2024-03-31T21:50:00Z");                           // 31st, 20 min
  // 22:10Z is 00:10 local on 1 April, so it falls outside the March report.
  entry(a.auth(), "2024-03-31T22:10:00Z", "2024-03-31T22:40:00Z");  // 1 April, 30 min
  // 23:20Z on 29 Feb is 00:20 on 1 March in Prague (UTC+1), which is why 1 March appears in the
  // Prague report.
  entry(a.auth(), "2024-02-29T23:20:00Z", "2024-02-29T23:50:00Z");  // 1 March (29 Feb in UTC)
  plan(a.auth(), "2024-03-31T07:00:00Z", "2024-03-31T09:00:00Z", value{{"projectId", p}});  // 31st, 2 h
  // 21:45Z is 23:45 local on the 31st; the block ends after local midnight but counts whole on its
  // start day.
  plan(a.auth(), "2024-03-31T21:45:00Z", "2024-03-31T23:00:00Z");                           // 31st, 75 min

  auto prague = report(a.auth(), "year=2024&month=3", "Europe/Prague");
  EXPECT_EQ(prague.at("year"), 2024);
  EXPECT_EQ(prague.at("month"), 3);
  // In Prague, March holds 1 March (the 29 Feb UTC entry) and the 31st; the 22:10Z entry belongs
  // to April.
  EXPECT_EQ(dates(prague), (std::vector<std::string>{"2024-03-01", "2024-03-31"}));
  auto d31 = day_of(prague, "2024-03-31");
  // Entries on the 31st: 3600 + 1200 = 4800 s over 2; plans: 7200 + 4500 = 11700 s over 2. Time
  // without a project is grouped under null name and colour.
  EXPECT_EQ(boost::json::serialize(d31),
            boost::json::serialize(value{{"date", "2024-03-31"},
                                         {"totalDuration", 4800},
                                         {"entryCount", 2},
                                         {"scheduledDuration", 11700},
                                         {"scheduledCount", 2},
                                         {"projects",
                                          {{{"name", "P"}, {"color", "#123456"}, {"duration", 3600}},
                                           {{"name", nullptr}, {"color", nullptr}, {"duration", 1200}}}},
                                         {"scheduledProjects",
                                          {{{"name", "P"}, {"color", "#123456"}, {"duration", 7200}},
                                           {{"name", nullptr}, {"color", nullptr}, {"duration", 4500}}}}}));

  auto utc = report(a.auth(), "year=2024&month=3", "UTC");
  // In UTC the first entry starts on 30 March, and the 29 Feb entry falls in February.
  EXPECT_EQ(dates(utc), (std::vector<std::string>{"2024-03-30", "2024-03-31"}));
  // The 31st in UTC holds only the 20-min and 30-min entries: 1200 + 1800 = 3000 s.
  EXPECT_EQ(day_of(utc, "2024-03-31").at("totalDuration"), 3000);
  // Both plans start on the 31st in UTC as well, so the planned total stays 11700.
  EXPECT_EQ(day_of(utc, "2024-03-31").at("scheduledDuration"), 11700);
  EXPECT_EQ(dates(report(a.auth(), "year=2024&month=4", "Europe/Prague")),
            (std::vector<std::string>{"2024-04-01"}));
  EXPECT_EQ(dates(report(a.auth(), "year=2024&month=2", "UTC")), (std::vector<std::string>{"2024-02-29"}));

  // Refused queries: no parameters, no month, months 13 and 0 outside 1–12, and a year that is not
  // a number.
  for (const char* bad : {"", "year=2024", "year=2024&month=13", "year=2024&month=0", "year=abc&month=1"})
    EXPECT_EQ(svc().request("GET", std::string("/api/reports/calendar?") + bad, "", a.auth()).status, 400)
        << bad;
}

TEST_P(CalendarApi, MonthReportCoversEveryMemberOrOneAndTheRunningEntryUpToNow) {
  auto owner = sign_up(svc());
  auto colleague = sign_up(svc());
  auto outsider = sign_up(svc());
  auto t = team(owner, {{&colleague, "member"}});
  entry(owner.in(t), "2024-06-03T08:00:00Z", "2024-06-03T09:00:00Z");
  entry(colleague.in(t), "2024-06-03T10:00:00Z", "2024-06-03T10:30:00Z");
  plan(colleague.in(t), "2024-06-04T10:00:00Z", "2024-06-04T10:15:00Z");
  // Posted with the owner's plain auth, so it goes to the personal workspace and must not reach
  // the team report.
  entry(owner.auth(), "2024-06-03T12:00:00Z", "2024-06-03T13:00:00Z");  // personal: not in the team's report

  auto all = report(owner.in(t), "year=2024&month=6", "UTC");
  // The owner's 60 min plus the colleague's 30 min make 5400 s over 2 entries.
  EXPECT_EQ(day_of(all, "2024-06-03").at("totalDuration"), 5400);
  EXPECT_EQ(day_of(all, "2024-06-03").at("entryCount"), 2);
  // The colleague's 15-min plan is 900 s on the 4th.
  EXPECT_EQ(day_of(all, "2024-06-04").at("scheduledDuration"), 900);
  // memberId narrows the report to the colleague: 30 min = 1800 s on the 3rd.
  auto one = report(owner.in(t), "year=2024&month=6&memberId=" + colleague.id, "UTC");
  EXPECT_EQ(day_of(one, "2024-06-03").at("totalDuration"), 1800);
  EXPECT_EQ(day_of(one, "2024-06-04").at("scheduledCount"), 1);
  // A memberId of someone outside the workspace is refused with 400.
  EXPECT_EQ(
      svc()
          .request("GET", "/api/reports/calendar?year=2024&month=6&memberId=" + outsider.id, "", owner.in(t))
          .status,
      400);

  // The running entry counts up to now, on the day it started.
  Millis start = now_ms() - 3'600'000;
  // A null end leaves the entry running, started one hour before now.
  entry(owner.auth(), format_iso8601(start), nullptr);
  LocalTime utc_days("UTC");
  // The day and month are taken from the start in UTC, so the query matches the day the entry
  // began.
  auto today = utc_days.date_of(start);
  auto month = report(
      owner.auth(),
      "year=" + std::to_string(int(today.year())) + "&month=" + std::to_string(unsigned(today.month())),
      "UTC");
  auto d = day_of(month, format_day_key(today));
  ASSERT_FALSE(d.is_null());
  // The running hour counts up to the time of the report: at least 3600 s, and under 3720 s to
  // allow for time spent in the test.
  EXPECT_GE(d.at("totalDuration").as_int64(), 3600);
  EXPECT_LT(d.at("totalDuration").as_int64(), 3600 + 120);
}

// Each test runs once for every backend that backends() returns.
INSTANTIATE_TEST_SUITE_P(Backends, CalendarApi, ::testing::ValuesIn(backends()));

}  // namespace
}  // namespace chronavel::testing
