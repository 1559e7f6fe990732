// Goals, their progress, the streak of tracked days and the dashboard summary: the day, week
// and month rules at fixed instants on the real databases, and the routes over real HTTP.
#include <thread>

#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "core/local_time.hpp"
#include "goals/figures.hpp"
#include "goals/summary.hpp"
#include "test_support.hpp"
#include "tracking/entry_store.hpp"

namespace chronavel::testing {
namespace {

using boost::json::value;
using json = boost::json::value;

Millis at(const char* iso) {
  return *parse_iso8601(iso);
}

// Builds a civil date from plain numbers; the streak cases and `LocalTime::start_of` take their
// local days in this form.
date::year_month_day day(int y, unsigned m, unsigned d) {
  return date::year{y} / date::month{m} / date::day{d};
}

// A fixed-offset zone in which it is about noon now, so entries an hour or two old are of
// today and of this week whenever the test runs.
std::string noon_zone() {
  // The current UTC hour, 0 to 23, from which the offset below is chosen. For example, at 15:xx
  // UTC the hour is 15 and the offset is -3, so the zone is Etc/GMT+3 (UTC-3), where it is 12:xx.
  // An entry two hours old then still falls between 10:00 and 11:59 local time, on the same day.
  long long hour = (now_ms() / 3'600'000) % 24;
  long long offset = 12 - hour;  // -11 … 12
  if (offset == 0) return "UTC";
  // The Etc names count the other way round.
  return offset > 0 ? "Etc/GMT-" + std::to_string(offset) : "Etc/GMT+" + std::to_string(-offset);
}

// One streak case. `days` are the tracked local days in ascending order. `current` and `longest`
// are the expected run lengths, and `best` says whether the current run is a new personal best.
struct StreakCase {
  const char* name;
  std::vector<date::year_month_day> days;
  date::year_month_day today;
  long long current, longest;
  bool best;
};

// Today is fixed at 10 December 2026. A run counts as current only while its last day is today or
// yesterday. In the case ending on 8 December, current is 0 but longest stays 2. A current run
// that only equals an earlier run gives no best.
TEST(StreakDays, RunsEndingTodayOrYesterday) {
  auto t = day(2026, 12, 10);
  // In the case with days after today, 11 and 12 December are ignored, so only 9 and 10 December
  // form the run of 2. The final case crosses both a month and a year boundary.
  std::vector<StreakCase> cases = {
      {"nothing tracked", {}, t, 0, 0, false},
      {"only today", {t}, t, 1, 1, true},
      {"ends yesterday, nothing yet today", {day(2026, 12, 8), day(2026, 12, 9)}, t, 2, 2, true},
      {"ended the day before yesterday", {day(2026, 12, 7), day(2026, 12, 8)}, t, 0, 2, false},
      {"shorter than an earlier run",
       {day(2026, 12, 1), day(2026, 12, 2), day(2026, 12, 3), day(2026, 12, 4), day(2026, 12, 9), t},
       t,
       2,
       4,
       false},
      {"as long as an earlier run is no best",
       {day(2026, 12, 1), day(2026, 12, 2), day(2026, 12, 8), day(2026, 12, 9)},
       t,
       2,
       2,
       false},
      {"longer than every earlier run",
       {day(2026, 12, 1), day(2026, 12, 2), day(2026, 12, 7), day(2026, 12, 8), day(2026, 12, 9)},
       t,
       3,
       3,
       true},
      {"days ahead of today do not count",
       {day(2026, 12, 9), t, day(2026, 12, 11), day(2026, 12, 12)},
       t,
       2,
       2,
       true},
      {"across a month and a year", {day(2025, 12, 31), day(2026, 1, 1)}, day(2026, 1, 1), 2, 2, true},
  };
  for (const auto& c : cases) {
    // Each case goes straight to `streak_of_days` with its own today, without a database. The case
    // name is streamed so that a failure shows which case broke.
    auto st = goals::streak_of_days(c.days, c.today);
    EXPECT_EQ(st.current, c.current) << c.name;
    EXPECT_EQ(st.longest, c.longest) << c.name;
    EXPECT_EQ(st.new_personal_best, c.best) << c.name;
  }
}

// At 2026-11-29T12:00Z it is Monday 30 November, 01:00, in Auckland. Local midnight is 11:00Z the
// day before. The week starts on this Monday, so `week_start` equals `day_start`. The month runs
// from 1 November local midnight (31 October 11:00Z) to 1 December local midnight. Each end equals
// the next period's start, and `day_end` equals `month_end` because it is the month's last day.
TEST(GoalPeriods, LocalDayWeekAndMonthFarFromUtc) {
  // Monday 1 a.m. on the last day of November in Auckland (UTC+13) is still Sunday in UTC.
  LocalTime auckland("Pacific/Auckland");
  auto p = goals::periods_at(auckland, at("2026-11-29T12:00:00Z"));
  EXPECT_EQ(p.day_start, at("2026-11-29T11:00:00Z"));
  EXPECT_EQ(p.day_end, at("2026-11-30T11:00:00Z"));
  EXPECT_EQ(p.week_start, at("2026-11-29T11:00:00Z"));
  EXPECT_EQ(p.week_end, at("2026-12-06T11:00:00Z"));
  EXPECT_EQ(p.month_start, at("2026-10-31T11:00:00Z"));
  EXPECT_EQ(p.month_end, at("2026-11-30T11:00:00Z"));
  // A Sunday belongs to the week that began six days before; the week of the DST change in
  // Prague lasts 169 hours.
  LocalTime prague("Europe/Prague");
  // 20:00Z on 25 October is Sunday 21:00 CET, the day summer time ends. The week began on Monday
  // 19 October at 00:00 CEST (18 October 22:00Z) and ends on Monday 26 October at 00:00 CET (25
  // October 23:00Z). That Sunday itself runs from 24 October 22:00Z, so it lasts 25 hours.
  auto q = goals::periods_at(prague, at("2026-10-25T20:00:00Z"));
  EXPECT_EQ(q.week_start, at("2026-10-18T22:00:00Z"));
  EXPECT_EQ(q.week_end, at("2026-10-25T23:00:00Z"));
  EXPECT_EQ(q.day_end - q.day_start, 25 * 3'600'000LL);
}

// Fixture run once per backend through `INSTANTIATE_TEST_SUITE_P` below. Its helpers serve every
// `GoalsApi` test.
class GoalsApi : public BackendTest {
 protected:
  // Posts a body and returns the new id. `SCOPED_TRACE` adds the path to any failure reported
  // inside `created_id`.
  std::string create(const Headers& h, const std::string& path, const value& body) {
    SCOPED_TRACE(path);
    return created_id(svc().request("POST", path, body, h));
  }

  // Writes an entry through `insert_entry`, so a test can choose any past start. A `std::nullopt`
  // end is what the tests use for a running entry. The project and tags default to none, and
  // billable defaults to false.
  std::string add_entry(const std::string& workspace_id, const std::string& user_id, Millis start,
                        std::optional<Millis> end, bool billable = false, const std::string& project_id = {},
                        const std::vector<std::string>& tags = {}) {
    return insert_entry(svc(), {workspace_id, user_id, project_id, tags, start, end, billable, "work"});
  }

  // Computes the streak in a read session for the account's personal workspace, with an explicit
  // zone and an explicit "now". This lets tests fix the instant that the routes would take from
  // the clock.
  goals::Streak streak_at(const Account& a, const char* zone, Millis now) {
    return svc().db().read([&](soci::session& s) {
      return goals::streak_of(s, a.personal_workspace, a.id, LocalTime(zone), now);
    });
  }
};

// Each entry starts 30 minutes after local midnight. From 20 to 25 October that is 22:30Z on the
// previous UTC day (CEST); from 26 October onward it is 23:30Z (CET).
TEST_P(GoalsApi, StreakFollowsLocalDaysAcrossDaylightSavingChanges) {
  // Half past midnight local time: in summer time that is still the previous day in winter
  // time's offset, so only true local days keep the run unbroken.
  Account a = sign_up(svc());
  LocalTime prague("Europe/Prague");
  // Ten consecutive local days, 20 to 29 October, each with a one-second entry.
  for (unsigned d = 20; d <= 29; ++d) {
    Millis start = prague.start_of(day(2026, 10, d)) + 30 * 60'000;
    add_entry(a.personal_workspace, a.id, start, start + 1000);  // one second is enough
  }
  // At noon UTC on the 29th, today in Prague is the 29th. The run from 20 to 29 October gives 10,
  // which is also the longest.
  auto with_today = streak_at(a, "Europe/Prague", at("2026-10-29T12:00:00Z"));
  EXPECT_EQ(with_today.current, 10);
  EXPECT_EQ(with_today.longest, 10);
  EXPECT_TRUE(with_today.new_personal_best);
  auto nothing_yet_today = streak_at(a, "Europe/Prague", at("2026-10-30T12:00:00Z"));
  EXPECT_EQ(nothing_yet_today.current, 10) << "the run still ends yesterday";
  // On the 31st the last tracked day, the 29th, is the day before yesterday. So current drops to 0
  // while longest keeps 10, and there is no best.
  auto broken = streak_at(a, "Europe/Prague", at("2026-10-31T12:00:00Z"));
  EXPECT_EQ(broken.current, 0);
  EXPECT_EQ(broken.longest, 10);
  EXPECT_FALSE(broken.new_personal_best);

  // Spring: the night of 29 March has 23 hours.
  Account b = sign_up(svc());
  // Before 29 March, 00:30 CET is 23:30Z on the previous UTC day. On the 29th, midnight is still
  // CET because the change comes later that night. From the 30th on, 00:30 CEST is 22:30Z the day
  // before.
  for (unsigned d = 27; d <= 31; ++d) {
    Millis start = prague.start_of(day(2026, 3, d)) + 30 * 60'000;
    add_entry(b.personal_workspace, b.id, start, start + 60'000);
  }
  // In Prague on 31 March the run covers 27 to 31 March, which is 5 days ending today.
  EXPECT_EQ(streak_at(b, "Europe/Prague", at("2026-03-31T12:00:00Z")).current, 5);
  // Seen from UTC the same instants fall on 26 to 30 March: on 1 April that run is over,
  // while in Prague it still ends yesterday.
  EXPECT_EQ(streak_at(b, "UTC", at("2026-03-31T12:00:00Z")).current, 5);
  EXPECT_EQ(streak_at(b, "UTC", at("2026-04-01T12:00:00Z")).current, 0);
  EXPECT_EQ(streak_at(b, "Europe/Prague", at("2026-04-01T12:00:00Z")).current, 5);
  // On 2 April in Prague, 31 March is the day before yesterday, so the run is broken.
  EXPECT_EQ(streak_at(b, "Europe/Prague", at("2026-04-02T12:00:00Z")).current, 0);
}

// The streak route takes its local day from the `X-Time-Zone` header. The noon zone keeps both the
// running entry and the one from 24 hours earlier on today and yesterday respectively.
TEST_P(GoalsApi, StreakRouteCountsTheRunningEntryAndAPersonalBest) {
  Account a = sign_up(svc());
  Headers h = a.auth();
  h.emplace_back("X-Time-Zone", noon_zone());
  // With no entries, all three fields are zero or false.
  auto none = svc().request("GET", "/api/streak/current", "", h);
  ASSERT_EQ(none.status, 200) << none.body;
  EXPECT_EQ(none.json(), (json{{"streak", 0}, {"longestStreak", 0}, {"isNewPersonalBest", false}}));
  // A running entry started 5 seconds ago, with no end, already makes today a tracked day.
  add_entry(a.personal_workspace, a.id, now_ms() - 5000, std::nullopt);
  auto running = svc().request("GET", "/api/streak/current", "", h);
  EXPECT_EQ(running.json(), (json{{"streak", 1}, {"longestStreak", 1}, {"isNewPersonalBest", true}}));
  // Yesterday's entry, written after the answer above was remembered, lengthens the run.
  add_entry(a.personal_workspace, a.id, now_ms() - 86'400'000, now_ms() - 86'000'000);
  auto longer = svc().request("GET", "/api/streak/current", "", h);
  EXPECT_EQ(longer.json(), (json{{"streak", 2}, {"longestStreak", 2}, {"isNewPersonalBest", true}}));
}

// Now is Tuesday 1 December, 01:00, in Auckland, so the week began Monday 30 November at local
// midnight. The four entries are: 3600 s on Sunday 29 November (last week, November), 1800 s on
// Monday at 23:00 (this week, November), 1800 s today, and a running 600 s today. The `hours*`
// fields are in seconds. Today = 1800 + 600 = 2400, week = 4200, December = 2400. Billable
// excludes the running entry: today 1800, week 3600, month 1800.
TEST_P(GoalsApi, SummaryPeriodsAroundAWeekAndMonthStartInAuckland) {
  Account a = sign_up(svc());
  std::string w = a.personal_workspace;
  auto h = a.in(w);
  std::string p = create(h, "/api/projects", json{{"name", "Big"}});
  std::string q = create(h, "/api/projects", json{{"name", "Small"}});
  // Now: Tuesday 1 December, 1 a.m. in Auckland; Monday 30 November, noon, in UTC.
  Millis now = at("2026-11-30T12:00:00Z");
  add_entry(w, a.id, at("2026-11-28T21:00:00Z"), at("2026-11-28T22:00:00Z"), true, p);  // Sunday: last week
  add_entry(w, a.id, at("2026-11-30T10:00:00Z"), at("2026-11-30T10:30:00Z"), true,
            q);  // Monday 23:00: November
  add_entry(w, a.id, at("2026-11-30T11:10:00Z"), at("2026-11-30T11:40:00Z"), true, p);  // today 00:10
  add_entry(w, a.id, at("2026-11-30T11:50:00Z"), std::nullopt, false, q);               // running, 10 minutes
  auto out = svc().db().read(
      [&](soci::session& s) { return goals::summary_of(s, w, std::nullopt, a.id, "Pacific/Auckland", now); });
  EXPECT_EQ(out.at("hoursToday"), value(2400));
  EXPECT_EQ(out.at("hoursWeek"), value(4200));
  EXPECT_EQ(out.at("hoursMonth"), value(2400));
  EXPECT_EQ(out.at("billableToday"), value(1800));
  EXPECT_EQ(out.at("billableWeek"), value(3600));
  EXPECT_EQ(out.at("billableMonth"), value(1800));
  // Only Monday and Tuesday of this week appear; the Sunday entry belongs to last week.
  EXPECT_EQ(out.at("dailyHours"),
            (json{{{"date", "2026-11-30"}, {"total", 1800}}, {{"date", "2026-12-01"}, {"total", 2400}}}));
  const auto& projects = out.at("projectHours").as_array();
  ASSERT_EQ(projects.size(), 2u);
  EXPECT_EQ(projects[0].at("projectName"), value("Big"));
  // Big's 3600 seconds from Sunday are left out and Small's Monday 1800 is too, so `projectHours`
  // holds only today's December time.
  EXPECT_EQ(projects[0].at("total"), value(1800));
  EXPECT_EQ(projects[1].at("projectName"), value("Small"));
  EXPECT_EQ(projects[1].at("total"), value(600));
  // The local days 29 November, 30 November and 1 December give a run of 3.
  EXPECT_EQ(out.at("streak"), value(3));
  EXPECT_EQ(out.at("isNewPersonalBest"), value(true));
  EXPECT_EQ(out.at("byDayByProject").as_array().size(), 3u) << "Monday's Small, today's Big and Small";

  // Seen from UTC the same instant is Monday 30 November: the month is November.
  auto utc = svc().db().read(
      [&](soci::session& s) { return goals::summary_of(s, w, std::nullopt, a.id, "UTC", now); });
  // In UTC, 30 November is today and the month is November. The month holds all four entries, 3600
  // + 1800 + 1800 + 600. Today holds every entry except the one from 28 November, which is also
  // the 28th in UTC.
  EXPECT_EQ(utc.at("hoursMonth"), value(3600 + 1800 + 1800 + 600));
  EXPECT_EQ(utc.at("hoursToday"), value(1800 + 1800 + 600));
}

// The owner's entry lasts 600 s and the other member's lasts 1000 s, both within the last hour, so
// both fall on today in the noon zone.
TEST_P(GoalsApi, SummaryOfATeamSumsMembersUnlessOneIsChosen) {
  Account owner = sign_up(svc()), other = sign_up(svc()), stranger = sign_up(svc());
  // The slug takes eight characters of a fresh UUID, so it differs on every run.
  auto ws =
      svc().request("POST", "/api/workspaces",
                    json{{"name", "Team"}, {"slug", "t-" + crypto::uuid_v4().substr(0, 8)}}, owner.auth());
  ASSERT_EQ(ws.status, 201) << ws.body;
  std::string w(ws.json().at("id").as_string());
  add_member(svc(), w, other.id, "member");
  Millis now = now_ms();
  add_entry(w, owner.id, now - 3'600'000, now - 3'000'000);
  add_entry(w, other.id, now - 2'000'000, now - 1'000'000);
  auto h = owner.in(w);
  h.emplace_back("X-Time-Zone", noon_zone());
  auto all = svc().request("GET", "/api/reports/summary", "", h);
  ASSERT_EQ(all.status, 200) << all.body;
  EXPECT_EQ(all.json().at("hoursToday"), value(600 + 1000));
  // Choosing a member through `memberId` limits the totals to that member's 1000 s.
  auto one = svc().request("GET", "/api/reports/summary?memberId=" + other.id, "", h);
  EXPECT_EQ(one.json().at("hoursToday"), value(1000));
  // Someone who is not a member of the workspace cannot be chosen, and the request is refused with
  // 400.
  EXPECT_EQ(svc().request("GET", "/api/reports/summary?memberId=" + stranger.id, "", h).status, 400);
}

// Saving a goal answers 200 rather than 201, even the first time. Saving again with the same type
// and scope returns the same id with the new target. `billable` stays null when the body does not
// set it.
TEST_P(GoalsApi, SavingAGoalOfTheSameTypeAndScopeReplacesIt) {
  Account a = sign_up(svc());
  auto h = a.in(a.personal_workspace);
  std::string p = create(h, "/api/projects", json{{"name", "P"}});
  auto first = svc().request("POST", "/api/goals", json{{"type", "daily"}, {"targetSeconds", 3600}}, h);
  ASSERT_EQ(first.status, 200) << first.body;
  auto second = svc().request("POST", "/api/goals", json{{"type", "daily"}, {"targetSeconds", 27000}}, h);
  EXPECT_EQ(second.json().at("id"), first.json().at("id"));
  EXPECT_EQ(second.json().at("targetSeconds"), value(27000));
  EXPECT_EQ(second.json().at("billable"), value(nullptr));
  // Other scopes and types stand beside it.
  for (const auto& body :
       {json{{"type", "weekly"}, {"targetSeconds", 3600}},
        json{{"type", "daily"}, {"targetSeconds", 3600}, {"billable", true}},
        json{{"type", "daily"}, {"targetSeconds", 3600}, {"projectId", p}, {"tagId", nullptr}}})
    EXPECT_EQ(svc().request("POST", "/api/goals", body, h).status, 200) << boost::json::serialize(body);
  // Two saves of one goal at once leave one goal.
  std::vector<std::thread> savers;
  for (int i = 0; i < 2; ++i)
    savers.emplace_back([&, i] {
      svc().request("POST", "/api/goals",
                    json{{"type", "weekly"}, {"targetSeconds", 7200 + i}, {"billable", true}}, h);
    });
  for (auto& t : savers) t.join();
  auto list = svc().request("GET", "/api/goals", "", h).json().as_array();
  // The five goals are daily, weekly, daily billable, daily for project P, and weekly billable.
  // The index checks expect them listed in the order they were first saved.
  ASSERT_EQ(list.size(), 5u) << boost::json::serialize(list);
  EXPECT_EQ(list[0].at("targetSeconds"), value(27000));
  EXPECT_EQ(list[3].at("projectName"), value("P"));
  EXPECT_EQ(list[3].at("billable"), value(nullptr));

  // Goals are each user's own: another user neither sees nor removes them.
  Account b = sign_up(svc());
  std::string id(list[0].at("id").as_string());
  // Another user's delete of this goal answers 404, and the goal remains. Its owner's delete then
  // succeeds and leaves four goals.
  EXPECT_EQ(svc().request("DELETE", "/api/goals/" + id, "", b.auth()).status, 404);
  EXPECT_EQ(svc().request("DELETE", "/api/goals/" + id, "", h).status, 200);
  EXPECT_EQ(svc().request("GET", "/api/goals", "", h).json().as_array().size(), 4u);
}

// Each case must answer 400. Daily targets are capped at 86400 s and weekly at 604800 s. Targets
// must be positive whole JSON numbers. A project or tag must be from the same workspace, a goal
// cannot scope both a project and a tag, and it cannot be both billable and for a project.
TEST_P(GoalsApi, RefusesGoalsThatCannotBeMet) {
  Account a = sign_up(svc()), b = sign_up(svc());
  auto h = a.in(a.personal_workspace), hb = b.in(b.personal_workspace);
  std::string own = create(h, "/api/projects", json{{"name", "Mine"}});
  std::string foreign_project = create(hb, "/api/projects", json{{"name", "Theirs"}});
  std::string foreign_tag = create(hb, "/api/tags", json{{"name", "theirs"}});
  std::string own_tag = create(h, "/api/tags", json{{"name", "mine"}});
  struct Case {
    const char* name;
    json body;
  } cases[] = {
      {"unknown type", {{"type", "monthly"}, {"targetSeconds", 3600}}},
      {"zero", {{"type", "daily"}, {"targetSeconds", 0}}},
      {"negative", {{"type", "daily"}, {"targetSeconds", -60}}},
      {"longer than a day", {{"type", "daily"}, {"targetSeconds", 86401}}},
      {"longer than a week", {{"type", "weekly"}, {"targetSeconds", 604801}}},
      {"fractional", {{"type", "daily"}, {"targetSeconds", 1.5}}},
      {"text", {{"type", "daily"}, {"targetSeconds", "3600"}}},
      {"another workspace's project",
       {{"type", "daily"}, {"targetSeconds", 60}, {"projectId", foreign_project}}},
      {"another workspace's tag", {{"type", "daily"}, {"targetSeconds", 60}, {"tagId", foreign_tag}}},
      {"project and tag", {{"type", "daily"}, {"targetSeconds", 60}, {"projectId", own}, {"tagId", own_tag}}},
      {"billable project",
       {{"type", "daily"}, {"targetSeconds", 60}, {"projectId", own}, {"billable", true}}},
  };
  for (const auto& c : cases) {
    auto r = svc().request("POST", "/api/goals", c.body, h);
    EXPECT_EQ(r.status, 400) << c.name << " " << r.body;
  }
  // None of the refused bodies left a goal behind.
  EXPECT_EQ(svc().request("GET", "/api/goals", "", h).json().as_array().size(), 0u);
  // Exactly 604800 s, a full week, is accepted, so the weekly cap is inclusive.
  EXPECT_EQ(
      svc().request("POST", "/api/goals", json{{"type", "weekly"}, {"targetSeconds", 604800}}, h).status,
      200);
}

// The four entries are: 30 min billable with P and t, 20 min plain, a running 10 min with P, and a
// 1 min billable entry with P and t from eight days ago. In the noon zone the first three fall on
// today and this week.
TEST_P(GoalsApi, ProgressOfEveryScopeKindCountsTheRunningEntry) {
  Account a = sign_up(svc());
  std::string w = a.personal_workspace;
  auto h = a.in(w);
  h.emplace_back("X-Time-Zone", noon_zone());
  std::string p = create(h, "/api/projects", json{{"name", "P"}});
  std::string t = create(h, "/api/tags", json{{"name", "t"}});
  Millis now = now_ms();
  add_entry(w, a.id, now - 7'200'000, now - 7'200'000 + 1'800'000, true, p, {t});  // 30 min, billable
  add_entry(w, a.id, now - 5'000'000, now - 5'000'000 + 1'200'000);                // 20 min
  add_entry(w, a.id, now - 600'000, std::nullopt, false, p);                       // running, 10 min
  add_entry(w, a.id, now - 8 * 86'400'000LL, now - 8 * 86'400'000LL + 60'000, true, p, {t});  // last week
  struct Case {
    const char* name;
    json body;
    // `low` and `high` bound the expected seconds. Scopes that include the running entry get 60 s
    // of slack because it keeps growing while the test runs.
    long long low, high;
  } cases[] = {
      {"plain daily", {{"type", "daily"}, {"targetSeconds", 3600}}, 3600, 3660},
      {"plain weekly", {{"type", "weekly"}, {"targetSeconds", 36000}}, 3600, 3660},
      {"billable", {{"type", "daily"}, {"targetSeconds", 3600}, {"billable", true}}, 1800, 1800},
      {"project", {{"type", "daily"}, {"targetSeconds", 3600}, {"projectId", p}}, 2400, 2460},
      {"tag", {{"type", "weekly"}, {"targetSeconds", 3600}, {"tagId", t}}, 1800, 1800},
  };
  for (const auto& c : cases) ASSERT_EQ(svc().request("POST", "/api/goals", c.body, h).status, 200) << c.name;
  auto r = svc().request("GET", "/api/goals/progress", "", h);
  ASSERT_EQ(r.status, 200) << r.body;
  auto list = r.json().as_array();
  ASSERT_EQ(list.size(), std::size(cases));
  // Progress entries are compared by position, so they must come back in the order the goals were
  // saved.
  for (std::size_t i = 0; i < list.size(); ++i) {
    long long current = list[i].at("currentSeconds").as_int64();
    EXPECT_GE(current, cases[i].low) << cases[i].name;
    EXPECT_LE(current, cases[i].high) << cases[i].name;
  }
  EXPECT_EQ(list[4].at("tagName"), value("t"));
  // The summary carries the same progress.
  auto summary = svc().request("GET", "/api/reports/summary", "", h);
  EXPECT_EQ(summary.json().at("goals").as_array().size(), std::size(cases));
}

INSTANTIATE_TEST_SUITE_P(Backends, GoalsApi, ::testing::ValuesIn(backends()));

}  // namespace
}  // namespace chronavel::testing
