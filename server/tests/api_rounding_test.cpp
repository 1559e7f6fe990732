// Billed time rounded per entry: one rule per workspace, overridden per project, and every
// figure (report, earnings, project totals, calendar, printable report) adds up rounded entries.
#include <numeric>

#include <boost/json.hpp>

#include "core/crypto.hpp"
#include "test_support.hpp"
#include "tracking/rounding.hpp"

namespace chronavel::testing {
namespace {

using boost::json::value;
using tracking::RoundingMode;
using tracking::RoundingRule;

// Durations around each step (none, exactly one step, a second over, half a step, a second
// under half) and what each mode bills for them, worked out by hand.
struct Case {
  const char* mode;
  int minutes;
  std::vector<long long> tracked, billed;
};
const std::vector<Case>& cases() {
  static const std::vector<Case> table{
      {"up", 1, {0, 60, 61, 30, 29}, {0, 60, 120, 60, 60}},
      {"up", 6, {0, 360, 361, 180, 179}, {0, 360, 720, 360, 360}},
      {"up", 15, {0, 900, 901, 450, 449}, {0, 900, 1800, 900, 900}},
      {"up", 60, {0, 3600, 3601, 1800, 1799}, {0, 3600, 7200, 3600, 3600}},
      {"down", 1, {0, 60, 61, 30, 29}, {0, 60, 60, 0, 0}},
      {"down", 6, {0, 360, 361, 180, 179}, {0, 360, 360, 0, 0}},
      {"down", 15, {0, 900, 901, 450, 449}, {0, 900, 900, 0, 0}},
      {"down", 60, {0, 3600, 3601, 1800, 1799}, {0, 3600, 3600, 0, 0}},
      {"nearest", 1, {0, 60, 61, 30, 29}, {0, 60, 60, 60, 0}},
      {"nearest", 6, {0, 360, 361, 180, 179}, {0, 360, 360, 360, 0}},
      {"nearest", 15, {0, 900, 901, 450, 449}, {0, 900, 900, 900, 0}},
      {"nearest", 60, {0, 3600, 3601, 1800, 1799}, {0, 3600, 3600, 3600, 0}},
  };
  return table;
}

RoundingMode mode_of(const std::string& name) {
  return name == "up" ? RoundingMode::up : name == "down" ? RoundingMode::down : RoundingMode::nearest;
}

// tracked[i] and billed[i] pair up by index; for example, "up" at 15 minutes turns 901 s into 1800
// s, and "nearest" turns 450 s (exactly half) into 900 s but 449 s into 0.
TEST(Rounding, EachModeAndStepRoundsOneEntry) {
  for (const auto& c : cases())
    for (std::size_t i = 0; i < c.tracked.size(); ++i)
      EXPECT_EQ(tracking::round_seconds(c.tracked[i], RoundingRule{mode_of(c.mode), c.minutes}), c.billed[i])
          << c.mode << " " << c.minutes << " min, " << c.tracked[i] << " s";
  // A std::nullopt rule leaves the seconds untouched, even when they are not a whole minute.
  EXPECT_EQ(tracking::round_seconds(421, std::nullopt), 421) << "no rule: as tracked";
  EXPECT_EQ(tracking::describe({RoundingMode::up, 15}), "Rounded up to 15 min per entry");
  // A 60-minute step is described as "1 hour", not as "60 min".
  EXPECT_EQ(tracking::describe({RoundingMode::nearest, 60}), "Rounded to the nearest 1 hour per entry");
}

// The parse result is dereferenced without a check, so callers pass only fixed, well-formed UTC
// literals.
Millis at(const char* iso) {
  return *parse_iso8601(iso);
}

// Each TEST_P in this fixture runs once for every backend listed by backends() (see the
// instantiation at the end).
class RoundingApi : public BackendTest {
 protected:
  // A team workspace whose owner earns one minor unit per second of billable time everywhere, so
  // every earnings figure reads as billed seconds.
  std::string paid_workspace(const Account& a) {
    // The first eight characters of a fresh UUID make the slug unique, so workspaces from earlier
    // tests on the same backend do not clash.
    std::string slug = "rounding-" + crypto::uuid_v4().substr(0, 8);
    auto ws = create(a, "/api/workspaces", value{{"name", slug}, {"slug", slug}, {"currency", "EUR"}});
    // A rate of 3600 per hour is one unit per second. All entries fall in December 2026, after the
    // effective date, so the rate covers every entry.
    auto rate = svc().request("POST", "/api/workspaces/" + ws + "/rates",
                              value{{"rate", 3600}, {"effectiveFrom", "2026-01-01"}}, a.in(ws));
    // Any 2xx status counts as success here.
    EXPECT_EQ(rate.status / 100, 2) << rate.body;
    return ws;
  }
  std::string project(const Account& a, const std::string& ws, const std::string& name,
                      const value& rounding) {
    value body{{"name", name}};
    // The rounding key is sent when it is non-null, or as an explicit null for names containing
    // "follow". This lets the "follows" project send null while other calls omit the key.
    if (!rounding.is_null() || name.find("follow") != std::string::npos)
      body.as_object()["rounding"] = rounding;
    return create(a, "/api/projects", body, ws);
  }
  std::string entry(const Account& a, const std::string& ws, const std::string& project, Millis start,
                    long long seconds) {
    // The end time is in milliseconds, so seconds are scaled by 1000 before being added to start.
    return insert_entry(svc(), {ws, a.id, project, {}, start, start + seconds * 1000, true, "work"});
  }
  value report(const Account& a, const std::string& ws, const std::string& extra = "",
               const char* zone = "UTC") {
    auto h = a.in(ws);
    h.emplace_back("X-Time-Zone", zone);
    // extra is appended to the query string as-is, for example "&rounding=off".
    auto r = svc().request(
        "GET", "/api/reports/detailed?from=2026-12-01T00:00:00.000Z&to=2026-12-31T23:59:59.999Z" + extra, "",
        h);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json();
  }
  // The printable report's data, by a pass as export-pdf stores it.
  value printable(const Account& a, const std::string& ws, const std::vector<std::string>& ids) {
    // Only the SHA-256 hash is stored, while the raw token goes in the URL, so the server must
    // hash the token it receives to find the row.
    std::string token = crypto::random_token(), hash = crypto::sha256_hex(token);
    boost::json::array list;
    for (const auto& id : ids) list.push_back(value(id));
    // The entry ids are stored as serialized JSON array text in the entry_ids column.
    std::string ids_text = boost::json::serialize(list), zone = "UTC";
    Millis from = at("2026-12-01T00:00:00.000Z"), to = at("2026-12-31T00:00:00.000Z");
    svc().db().write([&](soci::session& s) {
      // The token expires one minute after it is created, which is enough for the single request
      // that follows.
      long long now = now_ms(), expires = now + 60'000;
      s << "INSERT INTO report_pdf_tokens (token_hash, user_id, workspace_id, entry_ids, from_ms, to_ms, "
           "time_zone, created_at, expires_at) VALUES (:h, :u, :w, :i, :f, :t, :z, :c, :e)",
          soci::use(hash), soci::use(a.id), soci::use(ws), soci::use(ids_text), soci::use(from),
          soci::use(to), soci::use(zone), soci::use(now), soci::use(expires);
    });
    // No account headers are sent; the token row alone names the user, workspace, entries and
    // range.
    auto r = svc().request("GET", "/api/reports/pdf-data?token=" + token);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json();
  }
};

// Adds the "total" of every element in the earnings array; with one workspace currency, this is
// the single amount.
long long earned(const value& amounts) {
  long long total = 0;
  for (const auto& a : amounts.as_array()) total += a.at("total").as_int64();
  return total;
}

// Every case of the table as one project's own rule: the report per entry and per project, the
// grand total, earnings (summed in SQL), project totals (SQL) and the printable report agree with
// the hand-computed figures; rounding=off gives back the tracked ones.
TEST_P(RoundingApi, EveryFigureAddsUpTheRoundedEntries) {
  auto a = sign_up(svc());
  auto ws = paid_workspace(a);
  std::map<std::string, long long> billed_of_project, tracked_of_project;
  std::map<std::string, long long> billed_of_entry;
  std::vector<std::string> ids;
  long long billed = 0, tracked = 0;
  // Entries start 2 hours apart and none lasts more than 3601 s, so they never overlap. Starting
  // at 06:00 UTC, the latest any of them ends is 23:00:01, so none crosses a UTC midnight and
  // byDay and the calendar see each entry whole.
  Millis start = at("2026-12-01T06:00:00.000Z");
  for (const auto& c : cases()) {
    // Names such as "up 15" never contain "follow", so every project here gets its own rule.
    std::string name = std::string(c.mode) + " " + std::to_string(c.minutes);
    auto p = project(a, ws, name, value{{"mode", c.mode}, {"minutes", c.minutes}});
    for (std::size_t i = 0; i < c.tracked.size(); ++i) {
      auto id = entry(a, ws, p, start, c.tracked[i]);
      ids.push_back(id);
      billed_of_entry[id] = c.billed[i];
      start += 2 * 3600 * 1000;
    }
    // For example, "up 60" bills 0+3600+7200+3600+3600 = 18000 s against 10800 s tracked.
    billed_of_project[p] = std::accumulate(c.billed.begin(), c.billed.end(), 0LL);
    tracked_of_project[p] = std::accumulate(c.tracked.begin(), c.tracked.end(), 0LL);
    billed += billed_of_project[p];
    tracked += tracked_of_project[p];
  }
  // Summed by mode, billed is 24600 + 9840 + 14760 = 49200. Tracked is the same for all three
  // modes, 14760 each, giving 44280.
  ASSERT_EQ(billed, 49'200);  // the table's billed column, summed by hand
  ASSERT_EQ(tracked, 44'280);

  auto r = report(a, ws);
  // totalDuration holds the rounded sum, while trackedDuration keeps the raw one.
  EXPECT_EQ(r.at("summary").at("totalDuration"), billed);
  EXPECT_EQ(r.at("summary").at("trackedDuration"), tracked);
  EXPECT_EQ(r.at("billableDuration"), billed);
  EXPECT_EQ(earned(r.at("summary").at("earnings")), billed) << "earnings pay the rounded time";
  EXPECT_EQ(r.at("rounding").at("on"), true);
  for (const auto& g : r.at("byProject").as_array())
    EXPECT_EQ(g.at("totalDuration"), billed_of_project[std::string(g.at("projectId").as_string())]);
  long long by_day = 0;
  for (const auto& d : r.at("byDay").as_array()) by_day += d.at("totalDuration").as_int64();
  EXPECT_EQ(by_day, billed);
  for (const auto& e : r.at("entries").as_array())
    EXPECT_EQ(e.at("roundedDuration"), billed_of_entry[std::string(e.at("id").as_string())]) << e;

  // The stats response is an object keyed by project id.
  auto stats = svc().request("GET", "/api/projects/stats", "", a.in(ws)).json();
  for (const auto& [p, seconds] : billed_of_project) {
    EXPECT_EQ(stats.at(p).at("totalDuration"), seconds) << p;
    EXPECT_EQ(earned(stats.at(p).at("earnings")), seconds) << p;
  }

  // No X-Time-Zone header is sent; the entries lie inside single UTC days, so the daily sum must
  // still equal the billed total.
  auto month = svc().request("GET", "/api/reports/calendar?year=2026&month=12", "", a.in(ws));
  ASSERT_EQ(month.status, 200) << month.body;
  long long calendar = 0;
  auto days = month.json();
  for (const auto& d : days.at("days").as_array()) calendar += d.at("totalDuration").as_int64();
  EXPECT_EQ(calendar, billed);

  auto printed = printable(a, ws, ids);
  EXPECT_EQ(printed.at("totalDuration"), billed);
  EXPECT_EQ(printed.at("trackedDuration"), tracked);
  EXPECT_EQ(earned(printed.at("earnings")), billed);
  long long printed_entries = 0;
  // The printable data names the per-entry figure roundedSeconds, not roundedDuration.
  for (const auto& e : printed.at("entries").as_array()) printed_entries += e.at("roundedSeconds").as_int64();
  EXPECT_EQ(printed_entries, billed);

  auto off = report(a, ws, "&rounding=off");
  EXPECT_EQ(off.at("summary").at("totalDuration"), tracked);
  EXPECT_EQ(off.at("summary").at("trackedDuration"), tracked);
  EXPECT_EQ(earned(off.at("summary").at("earnings")), tracked);
  EXPECT_EQ(off.at("rounding").at("on"), false);
  // With rounding off, entries carry no roundedDuration key at all, rather than a copy of the
  // tracked time.
  EXPECT_FALSE(off.at("entries").at(0).as_object().contains("roundedDuration"));
  // Any rounding value other than the accepted ones is rejected with 400.
  EXPECT_EQ(svc()
                .request("GET",
                         "/api/reports/"
                         "detailed?from=2026-12-01T00:00:00.000Z&to=2026-12-02T00:00:00.000Z&rounding=maybe",
                         "", a.in(ws))
                .status,
            400);
}

// The workspace's rule applies unless the project says otherwise: "none" bills as tracked, an
// own rule wins. An entry that crosses midnight in the caller's zone is rounded once, on its day.
TEST_P(RoundingApi, ProjectOverrideBeatsTheWorkspaceRule) {
  auto a = sign_up(svc()), member = sign_up(svc());
  auto ws = paid_workspace(a);
  add_member(svc(), ws, member.id, "member");
  auto put = [&](const Account& who, const value& rounding) {
    return svc().request("PUT", "/api/workspaces/" + ws, value{{"rounding", rounding}}, who.in(ws));
  };
  // The rejected bodies are: a 7-minute step (outside the steps used above), mode "none" without a
  // step, an unknown mode, a bare string instead of an object, and a missing mode.
  for (const auto& bad : {value{{"mode", "up"}, {"minutes", 7}}, value{{"mode", "none"}},
                          value{{"mode", "sideways"}, {"minutes", 15}}, value("up"), value{{"minutes", 15}}})
    EXPECT_EQ(put(a, bad).status, 400) << bad;
  // A plain member may not change the workspace rule.
  EXPECT_EQ(put(member, value{{"mode", "up"}, {"minutes", 15}}).status, 403);
  auto saved = put(a, value{{"mode", "up"}, {"minutes", 15}});
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_EQ(saved.json().at("rounding"), (value{{"mode", "up"}, {"minutes", 15}}));
  // The rule can be read by a member, and it comes back exactly as saved.
  EXPECT_EQ(svc().request("GET", "/api/workspaces/" + ws, "", member.in(ws)).json().at("rounding"),
            (value{{"mode", "up"}, {"minutes", 15}}));

  // Passing nullptr with a name containing "follow" sends an explicit "rounding": null.
  auto follows = project(a, ws, "follows", nullptr);
  auto none = project(a, ws, "none", value{{"mode", "none"}});
  auto own = project(a, ws, "own", value{{"mode", "down"}, {"minutes", 60}});
  auto got = svc().request("GET", "/api/projects/" + none, "", a.in(ws)).json();
  EXPECT_EQ(got.at("rounding"), (value{{"mode", "none"}}));
  // A project that follows the workspace reads back null, not a copy of the workspace rule.
  EXPECT_TRUE(svc().request("GET", "/api/projects/" + follows, "", a.in(ws)).json().at("rounding").is_null());
  EXPECT_EQ(svc()
                .request("PUT", "/api/projects/" + own, value{{"rounding", {{"mode", "up"}, {"minutes", 9}}}},
                         a.in(ws))
                .status,
            400);

  // 7 minutes each; the last one starts at 23:55 in Prague and ends at 00:07 the next day.
  entry(a, ws, follows, at("2026-12-03T09:00:00.000Z"), 420);
  // Under the workspace rule "up 15", follows turns 420 s into 900, none keeps 420, own's "down
  // 60" turns 4000 into 3600, and the entry without a project becomes 900.
  entry(a, ws, none, at("2026-12-03T10:00:00.000Z"), 420);
  entry(a, ws, own, at("2026-12-03T11:00:00.000Z"), 4000);
  // An empty project string stands for an entry with no project.
  entry(a, ws, "", at("2026-12-03T12:00:00.000Z"), 420);
  // 22:55Z in December is 23:55 in Prague (UTC+1); 720 s later it is 00:07 on the 11th. The entry
  // rounds to 900 s and all of it is counted on the 10th.
  entry(a, ws, follows, at("2026-12-10T22:55:00.000Z"), 720);
  auto r = report(a, ws, "", "Europe/Prague");
  std::map<std::string, long long> by_project;
  for (const auto& g : r.at("byProject").as_array())
    by_project[g.at("projectId").is_null() ? "" : std::string(g.at("projectId").as_string())] =
        g.at("totalDuration").as_int64();
  EXPECT_EQ(by_project[follows], 900 + 900);
  EXPECT_EQ(by_project[none], 420);
  EXPECT_EQ(by_project[own], 3600);
  EXPECT_EQ(by_project[""], 900) << "entries without a project follow the workspace";
  // 900 + 420 + 3600 + 900 + 900 = 6720 s, and at one unit per second the earnings are the same
  // number.
  EXPECT_EQ(r.at("summary").at("totalDuration"), 900 + 420 + 3600 + 900 + 900);
  EXPECT_EQ(earned(r.at("summary").at("earnings")), 900 + 420 + 3600 + 900 + 900);
  std::map<std::string, long long> by_day;
  for (const auto& d : r.at("byDay").as_array())
    by_day[std::string(d.at("date").as_string())] = d.at("totalDuration").as_int64();
  EXPECT_EQ(by_day["2026-12-10"], 900);
  // No share of the midnight-crossing entry may spill into the next day.
  EXPECT_EQ(by_day.count("2026-12-11"), 0u);
  // The description only has to contain the workspace rule's text; it may say more.
  EXPECT_NE(r.at("rounding").at("description").as_string().find("Rounded up to 15 min per entry"),
            std::string::npos);

  // Back to following the workspace; then no rule at all: the report is not rounded by default.
  ASSERT_EQ(svc().request("PUT", "/api/projects/" + own, value{{"rounding", nullptr}}, a.in(ws)).status, 200);
  // Only the first byProject group is checked. Back under "up 15", own's 4000 s becomes 5 × 900 =
  // 4500, while the "none" project's 420 is not a multiple of 900.
  EXPECT_EQ(report(a, ws).at("byProject").at(0).at("totalDuration").as_int64() % 900, 0);
  // A null body clears the workspace rule.
  ASSERT_EQ(put(a, nullptr).status, 200);
  // The "none" project is cleared too, so no rule is left on the workspace or on any project.
  ASSERT_EQ(svc().request("PUT", "/api/projects/" + none, value{{"rounding", nullptr}}, a.in(ws)).status,
            200);
  auto plain = report(a, ws);
  EXPECT_EQ(plain.at("rounding").at("on"), false);
  // With no rule anywhere, rounding is reported as unavailable, and total equals tracked.
  EXPECT_EQ(plain.at("rounding").at("available"), false);
  EXPECT_EQ(plain.at("summary").at("totalDuration"), plain.at("summary").at("trackedDuration"));
}

INSTANTIATE_TEST_SUITE_P(Backends, RoundingApi, ::testing::ValuesIn(backends()));

}  // namespace
}  // namespace chronavel::testing
