// Time entries and the timer over real HTTP.
#include <algorithm>
#include <future>

#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "test_support.hpp"

namespace chronavel::testing {
namespace {

using boost::json::value;

// Fixture run per backend.
class TrackingApi : public BackendTest {
 protected:
  // Posts a finished entry described as "work"; each key of `extra` replaces or adds to the body,
  // so {"endTime", nullptr} makes the entry a running one. Without `headers` the account's own
  // auth is used; with them (for example owner.in(team)) the caller's headers choose the
  // workspace.
  std::string create(const Account& a, const std::string& start, const std::string& end,
                     const value& extra = {}, const Headers& headers = {}) {
    value body{{"description", "work"}, {"startTime", start}, {"endTime", end}};
    if (extra.is_object())
      for (const auto& [k, v] : extra.as_object()) body.as_object()[k] = v;
    auto r = svc().request("POST", "/api/time-entries", body, headers.empty() ? a.auth() : headers);
    EXPECT_EQ(r.status, 201) << r.body;
    return std::string(r.json().at("id").as_string());
  }
  // Counts the user's open entries straight from the table, across every workspace.
  int running_count(const Account& a) {
    return svc().db().read([&](soci::session& s) {
      int n = 0;
      s << "SELECT COUNT(*) FROM time_entries WHERE user_id = :u AND end_ms IS NULL", soci::into(n),
          soci::use(a.id);
      return n;
    });
  }
  // Creates a record and returns its id; the status is not checked.
  std::string id_of(const std::string& path, const value& body, const Account& a) {
    return std::string(svc().request("POST", path, body, a.auth()).json().at("id").as_string());
  }
};

// Descriptions in reply order, which is the order the tests compare.
std::vector<std::string> descriptions(const value& list) {
  std::vector<std::string> out;
  for (const auto& e : list.at("entries").as_array()) out.emplace_back(e.at("description").as_string());
  return out;
}

TEST_P(TrackingApi, StartStopAndStartReplacesTheRunningEntry) {
  auto a = sign_up(svc());
  // With nothing running, the current entry is the JSON null.
  EXPECT_EQ(svc().request("GET", "/api/time-entries/current", "", a.auth()).body, "null");
  auto stop_idle = svc().request("POST", "/api/time-entries/stop", "", a.auth());
  EXPECT_EQ(stop_idle.status, 404);

  auto project = id_of("/api/projects", value{{"name", "P"}}, a);
  auto tag = id_of("/api/tags", value{{"name", "T"}}, a);
  auto first =
      svc().request("POST", "/api/time-entries/start",
                    value{{"description", "one"}, {"projectId", project}, {"tagIds", {tag}}}, a.auth());
  ASSERT_EQ(first.status, 200) << first.body;
  auto f = first.json();
  EXPECT_EQ(f.at("endTime"), nullptr);
  EXPECT_EQ(f.at("project").at("name"), "P");
  EXPECT_EQ(f.at("timeEntryTags").at(0).at("tag").at("id").as_string(), tag);
  // Entries are billable unless told otherwise.
  EXPECT_EQ(f.at("billable"), true);

  // A start needs no body at all.
  auto second = svc().request("POST", "/api/time-entries/start", std::string{}, a.auth());
  ASSERT_EQ(second.status, 200) << second.body;
  // The second start stopped the first, leaving one open entry.
  EXPECT_EQ(running_count(a), 1);
  auto list = svc().request("GET", "/api/time-entries", "", a.auth()).json();
  ASSERT_EQ(list.at("total"), 2);
  // Entries come newest first, so index 1 is the first, replaced entry.
  auto replaced = list.at("entries").at(1);
  EXPECT_EQ(replaced.at("id"), f.at("id"));
  EXPECT_EQ(replaced.at("endTime"), second.json().at("startTime"))
      << "the old entry ends where the new one begins";

  auto stopped = svc().request("POST", "/api/time-entries/stop", "", a.auth());
  ASSERT_EQ(stopped.status, 200);
  // Stopping answers an integer duration and an empty queuedPushes array.
  EXPECT_TRUE(stopped.json().at("queuedPushes").as_array().empty());
  EXPECT_TRUE(stopped.json().at("duration").is_int64());
  EXPECT_EQ(running_count(a), 0);
}

TEST_P(TrackingApi, ConcurrentStartsLeaveExactlyOneRunningEntry) {
  auto a = sign_up(svc());
  // Each round fires two starts at once: both must succeed, and whichever wins, exactly one entry
  // stays open.
  for (int round = 0; round < 5; ++round) {
    auto go = [&] {
      return svc().request("POST", "/api/time-entries/start", std::string("{}"), a.auth()).status;
    };
    auto s1 = std::async(std::launch::async, go);
    auto s2 = std::async(std::launch::async, go);
    EXPECT_EQ(s1.get(), 200);
    EXPECT_EQ(s2.get(), 200);
    EXPECT_EQ(running_count(a), 1) << "round " << round;
  }
  // Closed and open entries count alike: 5 rounds of 2 starts give 10.
  EXPECT_EQ(svc().request("GET", "/api/time-entries", "", a.auth()).json().at("total"), 10);
}

TEST_P(TrackingApi, RangeQueriesIncludeOverlappingEntriesAndPageNewestFirst) {
  auto a = sign_up(svc());
  // A 08:00-09:00, B 09:30-10:30, C across midnight from the 30th, R running from 11:00.
  create(a, "2024-05-01T08:00:00Z", "2024-05-01T09:00:00Z", value{{"description", "A"}});
  create(a, "2024-05-01T09:30:00Z", "2024-05-01T10:30:00Z", value{{"description", "B"}});
  create(a, "2024-04-30T23:00:00Z", "2024-05-01T01:00:00Z", value{{"description", "C"}});
  create(a, "2024-05-01T11:00:00Z", "", value{{"description", "R"}, {"endTime", nullptr}});
  auto q = [&](const std::string& query) {
    auto r = svc().request("GET", "/api/time-entries?" + query, "", a.auth());
    EXPECT_EQ(r.status, 200) << r.body;
    return descriptions(r.json());
  };
  using V = std::vector<std::string>;
  // Overlap is half-open: an entry is in when it ends after `from` and starts before `to`. A ends
  // exactly at 09:00 and R starts after 10:00, so only B is in.
  EXPECT_EQ(q("from=2024-05-01T09:00:00.000Z&to=2024-05-01T10:00:00.000Z"), (V{"B"}))
      << "A ends exactly at from";
  // A starts at 08:00, before 08:30, and C ends at 01:00, after 00:30; the later start comes
  // first.
  EXPECT_EQ(q("from=2024-05-01T00:30:00Z&to=2024-05-01T08:30:00Z"), (V{"A", "C"}));
  EXPECT_EQ(q("from=2024-05-02T00:00:00Z"), (V{"R"}))
      << "a running entry overlaps everything after its start";
  // Newest start first: R 11:00, B 09:30, A 08:00, then C at 23:00 the day before.
  EXPECT_EQ(q("limit=2"), (V{"R", "B"}));
  auto page = svc().request("GET", "/api/time-entries?limit=2&offset=2", "", a.auth()).json();
  EXPECT_EQ(descriptions(page), (V{"A", "C"}));
  // total counts every match, whatever limit and offset are.
  EXPECT_EQ(page.at("total"), 4);
  // A range is paged the same way (the home list pages a range; the calendar reads its pages until
  // it has `total`): limit and offset apply, total counts the whole range.
  const std::string range = "from=2024-04-30T00:00:00Z&to=2024-05-02T00:00:00Z";
  auto first = svc().request("GET", "/api/time-entries?" + range + "&limit=3", "", a.auth()).json();
  EXPECT_EQ(descriptions(first), (V{"R", "B", "A"}));
  EXPECT_EQ(first.at("total"), 4);
  auto rest = svc().request("GET", "/api/time-entries?" + range + "&limit=3&offset=3", "", a.auth()).json();
  EXPECT_EQ(descriptions(rest), (V{"C"}));
  EXPECT_EQ(rest.at("total"), 4);
  // A bound that is no date, a limit of 0 or 10001, a negative offset and a non-numeric limit all
  // answer 400.
  for (const char* bad : {"from=yesterday", "limit=0", "limit=10001", "offset=-1", "limit=abc"})
    EXPECT_EQ(svc().request("GET", std::string("/api/time-entries?") + bad, "", a.auth()).status, 400) << bad;
}

// Range reads only walk back as far as the longest entry could reach; every kind of overlap must
// still be found, also after a write made some entry far longer than any before.
TEST_P(TrackingApi, RangeQueriesFindEveryOverlapHoweverLongAgoItStarted) {
  auto a = sign_up(svc());
  auto other = sign_up(svc());
  // The window below runs from 05-06 to 05-13: these entries lie inside, cross either bound or
  // span the whole window, while "ends at from" and "starts at to" only touch a bound and stay
  // out, as does "before".
  create(a, "2024-05-08T10:00:00Z", "2024-05-08T11:00:00Z", value{{"description", "inside"}});
  create(a, "2024-05-05T22:00:00Z", "2024-05-06T02:00:00Z", value{{"description", "across from"}});
  create(a, "2024-05-12T23:00:00Z", "2024-05-13T01:00:00Z", value{{"description", "across to"}});
  create(a, "2024-05-01T00:00:00Z", "2024-05-20T00:00:00Z", value{{"description", "longer than the window"}});
  create(a, "2024-05-05T23:00:00Z", "2024-05-06T00:00:00Z", value{{"description", "ends at from"}});
  create(a, "2024-05-13T00:00:00Z", "2024-05-13T01:00:00Z", value{{"description", "starts at to"}});
  create(a, "2024-05-01T08:00:00Z", "2024-05-01T09:00:00Z", value{{"description", "before"}});
  // Another workspace's very long entry widens nothing here and is never answered.
  create(other, "2000-01-01T00:00:00Z", "2030-01-01T00:00:00Z", value{{"description", "elsewhere"}});
  // Names are sorted because only the set matters here, and total must equal the number of entries
  // answered.
  auto q = [&](const std::string& from, const std::string& to) {
    auto r = svc().request("GET", "/api/time-entries?from=" + from + "&to=" + to, "", a.auth());
    EXPECT_EQ(r.status, 200) << r.body;
    auto names = descriptions(r.json());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(r.json().at("total").as_int64(), static_cast<std::int64_t>(names.size()));
    return names;
  };
  using V = std::vector<std::string>;
  const std::string from = "2024-05-06T00:00:00Z", to = "2024-05-13T00:00:00Z";
  const V week{"across from", "across to", "inside", "longer than the window"};
  EXPECT_EQ(q(from, to), week);
  // The entry runs from 05-01 to 05-20, so its end passes the 19th.
  EXPECT_EQ(q("2024-05-19T00:00:00Z", "2024-05-26T00:00:00Z"), (V{"longer than the window"}))
      << "found only through its start, 18 days before the window";
  EXPECT_EQ(q("2024-06-01T00:00:00Z", "2024-06-08T00:00:00Z"), V{});

  // A years-long entry, written first as a short one and then stretched by an edit.
  auto ancient = create(a, "2021-01-01T00:00:00Z", "2021-01-01T01:00:00Z", value{{"description", "ancient"}});
  // While it is one hour long, the 2021 entry stays out of the window.
  EXPECT_EQ(q(from, to), week);
  // After this edit the 2021 entry ends on 05-07, inside the window, and is the longest by far; it
  // must be found both here and in a 2022 window.
  auto stretched = svc().request("PUT", "/api/time-entries/" + ancient,
                                 value{{"endTime", "2024-05-07T00:00:00Z"}}, a.auth());
  ASSERT_EQ(stretched.status, 200) << stretched.body;
  V with_ancient{"across from", "across to", "ancient", "inside", "longer than the window"};
  EXPECT_EQ(q(from, to), with_ancient);
  EXPECT_EQ(q("2022-06-01T00:00:00Z", "2022-06-08T00:00:00Z"), (V{"ancient"}));

  // A timer started years ago overlaps every later window; once stopped it is the longest entry.
  auto timer = svc().request(
      "POST", "/api/time-entries",
      value{{"description", "running"}, {"startTime", "2019-03-01T00:00:00Z"}, {"endTime", nullptr}},
      a.auth());
  // A null endTime makes this entry run from 2019-03-01.
  ASSERT_EQ(timer.status, 201) << timer.body;
  with_ancient.push_back("running");
  EXPECT_EQ(q(from, to), with_ancient);
  // The running entry starts in March 2019, so January 2019 holds nothing.
  EXPECT_EQ(q("2019-01-01T00:00:00Z", "2019-02-01T00:00:00Z"), V{})
      << "a running entry starts where it starts";
  // Stopping ends the entry at the service's present time, so it keeps covering each later window
  // checked.
  ASSERT_EQ(svc().request("POST", "/api/time-entries/stop", "", a.auth()).status, 200);
  EXPECT_EQ(q(from, to), with_ancient);
  // February 2020 is reached only through the 2019 start.
  EXPECT_EQ(q("2020-02-01T00:00:00Z", "2020-02-02T00:00:00Z"), (V{"running"}));

  // Shortening the longest entries narrows the walk again without losing anything.
  ASSERT_EQ(svc()
                .request("DELETE", "/api/time-entries/" + std::string(timer.json().at("id").as_string()), "",
                         a.auth())
                .status,
            200);
  // Cut back to two hours, the 2021 entry leaves the window, and "longer than the window" is still
  // found.
  ASSERT_EQ(svc()
                .request("PUT", "/api/time-entries/" + ancient, value{{"endTime", "2021-01-01T02:00:00Z"}},
                         a.auth())
                .status,
            200);
  // The same set as before the 2021 entry was created.
  EXPECT_EQ(q(from, to), week);
  EXPECT_EQ(q("2024-05-19T00:00:00Z", "2024-05-26T00:00:00Z"), (V{"longer than the window"}));
}

TEST_P(TrackingApi, DailyTotalsFollowTheCallersZoneAcrossDaylightSaving) {
  auto a = sign_up(svc());
  // Prague: 2024-03-31 is 23 hours long and starts at 2024-03-30T23:00Z.
  create(a, "2024-03-30T23:30:00Z", "2024-03-31T00:30:00Z");  // 00:30 local on the 31st, 1 h
  create(a, "2024-03-31T21:30:00Z", "2024-03-31T21:50:00Z");  // 23:30 local (summer time), 20 min
  create(a, "2024-03-31T22:10:00Z", "2024-03-31T22:40:00Z");  // 00:10 local on 1 April, 30 min
  create(a, "2024-03-30T22:50:00Z", "2024-03-30T23:00:00Z");  // 23:50 local on the 30th, 10 min
  // Reads the daily totals for `zone` as a map from each date to its seconds.
  auto totals = [&](const std::string& zone, const std::string& query) {
    auto r = svc().request("GET", "/api/time-entries/daily-totals" + query, "",
                           {{"Authorization", "Bearer " + a.token}, {"X-Time-Zone", zone}});
    EXPECT_EQ(r.status, 200) << r.body;
    std::map<std::string, long long> out;
    auto j = r.json();
    for (const auto& d : j.at("dailyTotals").as_array())
      out[std::string(d.at("date").as_string())] = d.at("totalDuration").as_int64();
    return out;
  };
  using M = std::map<std::string, long long>;
  // Prague: 600 on the 30th, 3600 + 1200 = 4800 on the 31st and 1800 on 1 April.
  EXPECT_EQ(totals("Europe/Prague", ""),
            (M{{"2024-03-30", 600}, {"2024-03-31", 4800}, {"2024-04-01", 1800}}));
  // In UTC the 23:30-00:30 entry counts wholly on its start day, the 30th: 600 + 3600 = 4200, and
  // the 31st holds 1200 + 1800 = 3000, so entries are not split at midnight.
  EXPECT_EQ(totals("UTC", ""), (M{{"2024-03-30", 4200}, {"2024-03-31", 3000}}));
  // This range is exactly Prague's 31st: the 23:50 entry ends at `from` and the 00:10 one starts
  // after `to`, leaving 4800.
  EXPECT_EQ(totals("Europe/Prague", "?from=2024-03-30T23:00:00.000Z&to=2024-03-31T22:00:00.000Z"),
            (M{{"2024-03-31", 4800}}));
}

TEST_P(TrackingApi, EditsAreValidatedAndOwned) {
  auto owner = sign_up(svc());
  auto colleague = sign_up(svc());
  auto viewer = sign_up(svc());
  auto outsider = sign_up(svc());
  auto team = std::string(svc()
                              .request("POST", "/api/workspaces",
                                       value{{"name", "T"}, {"slug", "t-" + crypto::uuid_v4().substr(0, 8)}},
                                       owner.auth())
                              .json()
                              .at("id")
                              .as_string());
  // The colleague joins the team as a member, the viewer as a viewer.
  for (auto [who, role] : {std::pair{&colleague, "member"}, std::pair{&viewer, "viewer"}})
    add_member(svc(), team, who->id, role);
  // Both entries live in the team workspace, made through each member's team headers.
  auto mine = create(owner, "2024-05-01T08:00:00Z", "2024-05-01T09:00:00Z", {}, owner.in(team));
  auto theirs = create(colleague, "2024-05-01T10:00:00Z", "2024-05-01T11:00:00Z", {}, colleague.in(team));
  // This project belongs to the owner's personal workspace, not to the team.
  auto personal_project = id_of("/api/projects", value{{"name", "Mine only"}}, owner);
  auto team_tag = std::string(svc()
                                  .request("POST", "/api/tags", value{{"name", "team tag"}}, owner.in(team))
                                  .json()
                                  .at("id")
                                  .as_string());

  struct Case {
    const Account* who;
    std::string id;
    value body;
    int status;
  };
  // The colleague is in the team but the entry is not theirs (403); the outsider cannot see it
  // (404). A project from another workspace, an end before the start, a non-time, a non-array
  // tagIds and a null endTime are 400. The last two pass, and the empty tagIds clears the tags
  // just set.
  const std::vector<Case> cases = {
      {&colleague, mine, value{{"description", "hijack"}}, 403},
      {&outsider, mine, value{{"description", "hijack"}}, 404},
      {&owner, mine, value{{"projectId", personal_project}}, 400},
      {&owner, mine, value{{"endTime", "2024-05-01T07:00:00Z"}}, 400},
      {&owner, mine, value{{"startTime", "not a time"}}, 400},
      {&owner, mine, value{{"tagIds", "nope"}}, 400},
      {&owner, mine, value{{"endTime", nullptr}}, 400},
      {&owner, mine, value{{"tagIds", {team_tag}}, {"billable", false}, {"description", "fixed"}}, 200},
      {&owner, mine, value{{"tagIds", value(boost::json::array{})}}, 200},
  };
  for (const auto& c : cases) {
    auto r = svc().request("PUT", "/api/time-entries/" + c.id, c.body, c.who->in(team));
    EXPECT_EQ(r.status, c.status) << boost::json::serialize(c.body) << " -> " << r.body;
  }
  auto list = svc().request("GET", "/api/time-entries", "", owner.in(team)).json();
  EXPECT_EQ(list.at("total"), 2) << "without memberId a team workspace answers every member's entries";
  auto only_mine =
      svc().request("GET", "/api/time-entries?memberId=" + owner.id, "", owner.in(team)).json().at("entries");
  ASSERT_EQ(only_mine.as_array().size(), 1u);
  EXPECT_EQ(only_mine.at(0).at("description"), "fixed");
  EXPECT_EQ(only_mine.at(0).at("billable"), false);
  EXPECT_EQ(only_mine.at(0).at("endTime"), "2024-05-01T09:00:00.000Z") << "refused edits changed nothing";
  EXPECT_TRUE(only_mine.at(0).at("timeEntryTags").as_array().empty()) << "tagIds replaces the tags";

  // A viewer cannot start a timer.
  EXPECT_EQ(svc().request("POST", "/api/time-entries/start", std::string("{}"), viewer.in(team)).status, 403);
  // Even the workspace owner may not delete a colleague's entry; its author may.
  EXPECT_EQ(svc().request("DELETE", "/api/time-entries/" + theirs, "", owner.in(team)).status, 403);
  EXPECT_EQ(svc().request("DELETE", "/api/time-entries/" + theirs, "", colleague.in(team)).status, 200);
  auto members =
      svc().request("GET", "/api/workspaces/" + team + "/members", "", viewer.auth()).json().as_array();
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[0].at("role"), "owner");
  EXPECT_EQ(members[0].at("userId").as_string(), owner.id);
  // Someone outside the team may not list its members.
  EXPECT_EQ(svc().request("GET", "/api/workspaces/" + team + "/members", "", outsider.auth()).status, 403);
}

TEST_P(TrackingApi, SuggestionsAreDistinctNewestFirstAndMatchCaseInsensitively) {
  auto a = sign_up(svc());
  auto p = id_of("/api/projects", value{{"name", "P"}}, a);
  create(a, "2024-05-01T08:00:00Z", "2024-05-01T09:00:00Z", value{{"description", "Write report"}});
  create(a, "2024-05-02T08:00:00Z", "2024-05-02T09:00:00Z", value{{"description", "Review 100% of code"}});
  create(a, "2024-05-03T08:00:00Z", "2024-05-03T09:00:00Z",
         value{{"description", "Write report"}, {"projectId", p}});
  create(a, "2024-05-04T08:00:00Z", "2024-05-04T09:00:00Z", value{{"description", "write report"}});
  create(a, "2024-05-05T08:00:00Z", "2024-05-05T09:00:00Z", value{{"description", "Write report"}});
  create(a, "2024-05-06T08:00:00Z", "2024-05-06T09:00:00Z", value{{"description", ""}});
  // Appends "+P" when a project is attached, so the same text with and without a project reads as
  // two suggestions.
  auto get = [&](const std::string& q) {
    std::vector<std::string> out;
    auto r = svc().request("GET", "/api/time-entries/suggestions" + q, "", a.auth()).json();
    for (const auto& s : r.as_array())
      out.push_back(std::string(s.at("description").as_string()) + (s.at("projectId").is_null() ? "" : "+P"));
    return out;
  };
  using V = std::vector<std::string>;
  // Newest first and distinct by exact text and project: the 05-05 "Write report" hides the 05-01
  // one, the lower-case 05-04 one stays separate, the one with the project counts apart, and the
  // empty description is left out.
  EXPECT_EQ(get(""), (V{"Write report", "write report", "Write report+P", "Review 100% of code"}));
  EXPECT_EQ(get("?q=REPORT"), (V{"Write report", "write report", "Write report+P"}));
  // "0%25" decodes to "0%", which only "100%" contains.
  EXPECT_EQ(get("?q=0%25"), (V{"Review 100% of code"})) << "% is a character, not a wildcard";
  // No description contains "_", so a wildcard would have matched every one.
  EXPECT_EQ(get("?q=_"), (V{})) << "_ is a character, not a wildcard";
}

// Totals are remembered per entries version; every kind of write must move it on.
TEST_P(TrackingApi, TotalsFollowEveryWrite) {
  auto a = sign_up(svc());
  auto project = id_of("/api/projects", value{{"name", "P"}}, a);
  auto tag = id_of("/api/tags", value{{"name", "T"}}, a);
  auto total = [&](const std::string& query) {
    return svc().request("GET", "/api/time-entries?" + query, "", a.auth()).json().at("total").as_int64();
  };
  // One entry carrying both the project and the tag, so the project and tag filters each start at
  // 1.
  auto first = create(a, "2024-05-01T08:00:00Z", "2024-05-01T09:00:00Z",
                      value{{"projectId", project}, {"tagIds", {tag}}});
  EXPECT_EQ(total("limit=1"), 1);
  EXPECT_EQ(total("projectId=" + project), 1);
  EXPECT_EQ(total("tagId=" + tag), 1);
  create(a, "2024-05-02T08:00:00Z", "2024-05-02T09:00:00Z");
  EXPECT_EQ(total("limit=1"), 2) << "after a create";
  // A start adds an open entry.
  svc().request("POST", "/api/time-entries/start", std::string("{}"), a.auth());
  EXPECT_EQ(total("limit=1"), 3) << "after a start";
  EXPECT_EQ(total("from=2030-01-01T00:00:00Z"), 1) << "the running entry overlaps the future";
  svc().request("POST", "/api/time-entries/stop", "", a.auth());
  EXPECT_EQ(total("from=2030-01-01T00:00:00Z"), 0) << "after a stop";
  svc().request("PUT", "/api/time-entries/" + first, value{{"tagIds", value(boost::json::array{})}},
                a.auth());
  EXPECT_EQ(total("tagId=" + tag), 0) << "after the tags changed";
  svc().request("DELETE", "/api/projects/" + project, "", a.auth());
  EXPECT_EQ(total("projectId=" + project), 0) << "after the project went";
  svc().request("DELETE", "/api/time-entries/" + first, "", a.auth());
  // Three entries were made and one is deleted, leaving 2.
  EXPECT_EQ(total("limit=1"), 2) << "after a delete";
}

INSTANTIATE_TEST_SUITE_P(Backends, TrackingApi, ::testing::ValuesIn(backends()));

}  // namespace
}  // namespace chronavel::testing
