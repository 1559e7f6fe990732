// Earnings of time entries at the three rate levels, computed against real databases.
#include "reports/earnings.hpp"

#include <limits>

#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "core/local_time.hpp"
#include "reports/detailed.hpp"
#include "test_support.hpp"

namespace chronavel::testing {
namespace {

using boost::json::value;
using reports::GroupBy;

// One rate to create through the API: with no project it goes to the workspace rates, with a
// project and no tag to the project's own rate, and with both to the project's tag rates; from is
// the effective day, sent as effectiveFrom.
struct RateSpec {
  std::string project;  // "" = the workspace's rate
  std::string tag;      // with a project: that tag's rate in the project
  long long rate;
  std::string from;
};

// One time entry, written straight into the table. seconds becomes its length in milliseconds,
// finished false leaves end_ms null, and by_other_member writes it as the second signed-up user in
// the same workspace.
struct EntrySpec {
  std::string project;  // "" = none
  std::vector<std::string> tags;
  std::string start;  // ISO 8601
  long long seconds;
  bool billable = true;
  bool finished = true;
  bool by_other_member = false;
};

using Totals =
    std::map<std::string, std::vector<std::pair<std::string, long long>>>;  // project name → amounts

// One table row. It lists the projects, tags and rates to create and the entries to insert. For
// each project name it gives the (currency, total) pairs expected, in the order the report returns
// them. zone, from, to and only_me fill the report scope.
struct Case {
  std::string name;
  std::map<std::string, std::string> projects;  // name → currency
  std::vector<std::string> tags;
  std::vector<RateSpec> rates;
  std::vector<EntrySpec> entries;
  Totals expected;  // grouped by project ("" = entries without a project)
  std::string zone = "UTC";
  std::optional<std::string> from = std::nullopt, to = std::nullopt;
  bool only_me = false;
};

// The workspace is in CZK throughout.
const std::vector<Case> kCases = {
    {"workspace rate only",
     {{"P", "EUR"}},
     {},
     {{"", "", 10000, "2024-01-01"}},
     {{"", {}, "2024-03-05T09:00:00Z", 3600}, {"P", {}, "2024-03-05T11:00:00Z", 1800}},
     {{"", {{"CZK", 10000}}}, {"P", {{"CZK", 5000}}}}},
    {"project rate overrides the workspace rate",
     {{"P", "EUR"}},
     {},
     {{"", "", 10000, "2024-01-01"}, {"P", "", 5000, "2024-01-01"}},
     {{"P", {}, "2024-03-05T09:00:00Z", 7200}},
     {{"P", {{"EUR", 10000}}}}},
    {"the highest matching tag rate of the project wins",
     {{"P", "CZK"}, {"Q", "CZK"}},
     {"A", "B", "C"},
     {{"P", "", 5000, "2024-01-01"},
      {"P", "A", 7000, "2024-01-01"},
      {"P", "B", 9000, "2024-01-01"},
      {"P", "C", 20000, "2024-06-01"},
      {"Q", "A", 99999, "2024-01-01"}},
     {{"P", {"A", "B"}, "2024-03-05T09:00:00Z", 3600},
      {"P", {"B", "A"}, "2024-03-06T09:00:00Z", 3600},
      {"P", {"A"}, "2024-03-07T09:00:00Z", 3600},
      {"P", {"C"}, "2024-03-08T09:00:00Z", 3600},
      {"P", {}, "2024-03-09T09:00:00Z", 3600}},
     {{"P", {{"CZK", 9000 + 9000 + 7000 + 5000 + 5000}}}}},
    {"a rate change in the middle of the month, by the caller's local day",
     {{"P", "CZK"}},
     {},
     {{"P", "", 6000, "2024-01-01"}, {"P", "", 12000, "2024-03-15"}},
     {{"P", {}, "2024-03-10T09:00:00Z", 3600},
      {"P", {}, "2024-03-14T22:30:00Z", 3600},  // 23:30 on the 14th in Prague
      {"P", {}, "2024-03-14T23:30:00Z", 3600},  // 00:30 on the 15th in Prague
      {"P", {}, "2024-03-20T09:00:00Z", 3600}},
     {{"P", {{"CZK", 6000 + 6000 + 12000 + 12000}}}},
     "Europe/Prague"},
    {"the same change read in UTC",
     {{"P", "CZK"}},
     {},
     {{"P", "", 6000, "2024-01-01"}, {"P", "", 12000, "2024-03-15"}},
     {{"P", {}, "2024-03-14T22:30:00Z", 3600}, {"P", {}, "2024-03-14T23:30:00Z", 3600}},
     {{"P", {{"CZK", 12000}}}}},
    {"non-billable and running entries earn nothing",
     {},
     {},
     {{"", "", 10000, "2024-01-01"}},
     {{"", {}, "2024-03-05T09:00:00Z", 3600, false}, {"", {}, "2024-03-05T10:00:00Z", 3600, true, false}},
     {}},
    {"projects in two currencies and the workspace's own",
     {{"E", "EUR"}, {"U", "USD"}},
     {},
     {{"", "", 3000, "2024-01-01"}, {"E", "", 1000, "2024-01-01"}, {"U", "", 2000, "2024-01-01"}},
     {{"E", {}, "2024-03-05T09:00:00Z", 3600},
      {"U", {}, "2024-03-05T10:00:00Z", 3600},
      {"", {}, "2024-03-05T11:00:00Z", 3600}},
     {{"", {{"CZK", 3000}}}, {"E", {{"EUR", 1000}}}, {"U", {{"USD", 2000}}}}},
    {"before its project rate starts a project earns the workspace rate",
     {{"P", "EUR"}},
     {},
     {{"", "", 3000, "2024-01-01"}, {"P", "", 1000, "2024-06-01"}},
     {{"P", {}, "2024-03-05T09:00:00Z", 3600}, {"P", {}, "2024-07-05T09:00:00Z", 3600}},
     {{"P", {{"CZK", 3000}, {"EUR", 1000}}}}},
    {"a project without any rate in effect earns nothing",
     {{"P", "CZK"}, {"Q", "CZK"}},
     {},
     {{"Q", "", 5000, "2025-01-01"}},
     {{"P", {}, "2024-03-05T09:00:00Z", 3600}, {"Q", {}, "2024-03-05T09:00:00Z", 3600}},
     {}},
    {"each total is rounded once",
     {},
     {},
     {{"", "", 10000, "2024-01-01"}},
     // 10000 × 20 / 3600 = 55.56 each; rounding each entry would give 168.
     {{"", {}, "2024-03-05T09:00:00Z", 20},
      {"", {}, "2024-03-05T10:00:00Z", 20},
      {"", {}, "2024-03-05T11:00:00Z", 20}},
     {{"", {{"CZK", 167}}}}},
    {"only entries starting in the range, of the caller alone",
     {},
     {},
     {{"", "", 3600, "2024-01-01"}},
     {{"", {}, "2024-02-29T23:59:59Z", 100},
      {"", {}, "2024-03-01T00:00:00Z", 10},
      {"", {}, "2024-03-31T23:59:59Z", 1},
      {"", {}, "2024-03-10T00:00:00Z", 1000, true, true, true},
      {"", {}, "2024-04-01T00:00:00Z", 100}},
     {{"", {{"CZK", 11}}}},
     "UTC",
     "2024-03-01T00:00:00Z",
     "2024-04-01T00:00:00Z",
     true},
};

// Each instance pairs a backend name with an index into kCases, so every case runs once on every
// backend.
class Earnings : public ::testing::TestWithParam<std::tuple<std::string, std::size_t>> {
 protected:
  TestService& svc() { return shared_service(std::get<0>(GetParam())); }
  const Case& c() { return kCases[std::get<1>(GetParam())]; }
};

TEST_P(Earnings, Table) {
  const Case& tc = c();
  SCOPED_TRACE(tc.name);
  // The second member only owns entries in the caller's workspace; in the range case the caller
  // filter must leave those entries out.
  auto a = sign_up(svc());
  auto other = sign_up(svc());
  std::map<std::string, std::string> project_ids, tag_ids;
  for (const auto& [name, currency] : tc.projects)
    project_ids[name] = created_id(
        svc().request("POST", "/api/projects", value{{"name", name}, {"currency", currency}}, a.auth()));
  for (const auto& name : tc.tags)
    tag_ids[name] = created_id(svc().request("POST", "/api/tags", value{{"name", name}}, a.auth()));
  // Rates go through the HTTP routes. Entries below are inserted directly, so their billable flag,
  // end and owner can be set as the case needs.
  for (const auto& r : tc.rates) {
    std::string path = "/api/workspaces/" + a.personal_workspace + "/rates";
    value body{{"rate", r.rate}, {"effectiveFrom", r.from}};
    if (!r.project.empty())
      path = "/api/projects/" + project_ids.at(r.project) + (r.tag.empty() ? "/rate" : "/rates");
    if (!r.tag.empty()) body.as_object()["tagId"] = tag_ids.at(r.tag);
    created_id(svc().request("POST", path, body, a.auth()));
  }
  svc().db().write([&](soci::session& s) {
    for (const auto& e : tc.entries) {
      std::string id = crypto::uuid_v4();
      // end is start plus the length in milliseconds. For a running entry it is still computed,
      // but end_ind binds it as null.
      long long start = *parse_iso8601(e.start), end = start + e.seconds * 1000, now = now_ms();
      int billable = e.billable ? 1 : 0;
      std::string project = e.project.empty() ? "" : project_ids.at(e.project);
      // With i_null, the empty project string is never stored and the column is written as NULL.
      soci::indicator project_ind = e.project.empty() ? soci::i_null : soci::i_ok;
      soci::indicator end_ind = e.finished ? soci::i_ok : soci::i_null;
      const std::string& user = e.by_other_member ? other.id : a.id;
      s << "INSERT INTO time_entries (id, workspace_id, user_id, project_id, billable, start_ms, end_ms, "
           "created_at, "
           "updated_at) VALUES (:id, :w, :u, :p, :b, :s, :e, :c, :up)",
          soci::use(id), soci::use(a.personal_workspace), soci::use(user), soci::use(project, project_ind),
          soci::use(billable), soci::use(start), soci::use(end, end_ind), soci::use(now), soci::use(now);
      for (const auto& tag : e.tags)
        s << "INSERT INTO time_entry_tags (time_entry_id, tag_id) VALUES (:e, :t)", soci::use(id),
            soci::use(tag_ids.at(tag));
    }
  });

  reports::EntryScope scope;
  scope.workspace_id = a.personal_workspace;
  scope.time_zone = tc.zone;
  if (tc.only_me) scope.user_id = a.id;
  // The range case shows that from is inclusive and to exclusive. The 100 s entry one second
  // before from, the other member's 1000 s and the 100 s starting exactly at to are left out. Only
  // 10 s + 1 s remain, which at 3600 per hour gives 11.
  if (tc.from) scope.from = parse_iso8601(*tc.from);
  if (tc.to) scope.to = parse_iso8601(*tc.to);
  // The same scope is reported twice, grouped by project and ungrouped, so both shapes are checked
  // against one row.
  auto by_project =
      svc().db().read([&](soci::session& s) { return reports::earnings(s, scope, GroupBy::project); });
  auto overall =
      svc().db().read([&](soci::session& s) { return reports::earnings(s, scope, GroupBy::none); });

  // Report keys are project IDs. Each key is mapped back to its case name by a linear search; the
  // group of entries without a project matches no created ID and keeps the empty name.
  Totals got;
  for (const auto& [key, amounts] : by_project) {
    std::string name;
    for (const auto& [n, id] : project_ids)
      if (id == key) name = n;
    for (const auto& amount : amounts) got[name].emplace_back(amount.currency, amount.total);
  }
  EXPECT_EQ(got, tc.expected);

  // With these cases' figures the ungrouped totals are the per-currency sums of the groups.
  std::map<std::string, long long> sums;
  // Summing into a std::map gives the expected ungrouped amounts sorted by currency code. In the
  // two-currency case that is CZK 3000, EUR 1000 and USD 2000 in one group.
  for (const auto& [_, amounts] : tc.expected)
    for (const auto& [currency, total] : amounts) sums[currency] += total;
  std::vector<std::pair<std::string, long long>> expected_overall(sums.begin(), sums.end()), got_overall;
  // The ungrouped result holds one group under the empty key, or none when nothing earned, as the
  // size check below requires.
  if (overall.count("")) {
    for (const auto& amount : overall.at("")) got_overall.emplace_back(amount.currency, amount.total);
  }
  EXPECT_EQ(overall.size(), expected_overall.empty() ? 0u : 1u);
  EXPECT_EQ(got_overall, expected_overall);

  // The same entries handed over one by one (as a chosen selection is) earn exactly the same.
  auto chosen = svc().db().read([&](soci::session& s) {
    // This mirrors the scope's user filter, so the hand-built list holds the same entries the
    // report saw.
    std::optional<std::string> user = tc.only_me ? std::optional<std::string>(a.id) : std::nullopt;
    // A missing from or to widens the range to zero or to the largest Millis.
    auto entries = reports::entries_starting_in(s, a.personal_workspace, user, scope.from.value_or(0),
                                                scope.to.value_or(std::numeric_limits<Millis>::max()));
    std::vector<reports::PaidEntry> paid;
    for (const auto& e : entries) {
      // Running entries have no duration, so they are skipped before duration_seconds is
      // dereferenced. Non-billable entries stay in the list and carry their flag.
      if (!e.end_ms) continue;
      reports::PaidEntry p{e.project ? std::optional<std::string>(e.project->id) : std::nullopt,
                           {},
                           e.start_ms,
                           *e.duration_seconds(),
                           e.billable};
      for (const auto& t : e.tags) p.tag_ids.push_back(t.id);
      paid.push_back(std::move(p));
    }
    // earnings_of receives only the workspace, the entries and the zone. Its amounts must equal
    // the ungrouped report's.
    return reports::earnings_of(s, a.personal_workspace, paid, tc.zone);
  });
  std::vector<std::pair<std::string, long long>> got_chosen;
  for (const auto& amount : chosen) got_chosen.emplace_back(amount.currency, amount.total);
  EXPECT_EQ(got_chosen, expected_overall) << "earnings of the chosen entries";
}

// A workspace whose rate changes every day for years: more periods than one statement sums.
class EarningsAtScale : public BackendTest {};

TEST_P(EarningsAtScale, ManyRateChanges) {
  auto a = sign_up(svc());
  std::string project = created_id(svc().request("POST", "/api/projects", value{{"name", "P"}}, a.auth()));
  std::string tag = created_id(svc().request("POST", "/api/tags", value{{"name", "T"}}, a.auth()));
  const date::sys_days first = date::year{2020} / 1 / 1;
  // Day 0 earns 100 an hour and day 1199 earns 120000.
  const int days = 1200;  // rate on day d: 100 × (d + 1)
  auto day_start = [&](int d) {
    // Days since the epoch times 86,400,000 gives midnight UTC of day d in milliseconds. d = -1
    // falls on the day before the first rate.
    return static_cast<Millis>((first + date::days{d}).time_since_epoch().count()) * 86'400'000;
  };
  svc().db().write([&](soci::session& s) {
    for (int d = 0; d < days; ++d) {
      // The 1200 rates are inserted directly instead of posted, each with its day formatted by
      // format_day_key.
      std::string id = crypto::uuid_v4(), day = format_day_key(date::year_month_day{first + date::days{d}});
      long long rate = 100LL * (d + 1), now = now_ms();
      s << "INSERT INTO workspace_rates (id, workspace_id, rate, effective_from, created_at) VALUES (:i, :w, "
           ":r, :d, :c)",
          soci::use(id), soci::use(a.personal_workspace), soci::use(rate), soci::use(day), soci::use(now);
    }
  });
  // The tag rate of the project starts on day 900 and beats the workspace's from then on.
  created_id(svc().request("POST", "/api/projects/" + project + "/rates",
                           value{{"rate", 1'000'000}, {"effectiveFrom", "2022-06-19"}, {"tagId", tag}},
                           a.auth()));
  // Where a probe entry falls: its day, whether it is in project P, and whether it carries tag T.
  struct At {
    int day;
    bool in_project;
    bool tagged;
  };
  long long expected = 0;
  svc().db().write([&](soci::session& s) {
    // Day 899 is tagged but falls one day before the tag rate, so it earns the workspace's 90000.
    // Day 900 earns the tag's 1000000. Day -1 precedes every rate and earns nothing.
    for (const auto& at :
         {At{0, false, false}, At{499, false, false}, At{500, true, false}, At{899, true, true},
          At{900, true, true}, At{1000, false, false}, At{1199, true, false}, At{-1, false, false}}) {
      std::string id = crypto::uuid_v4();
      // Each probe starts one hour after its day's midnight and lasts one hour, so it earns
      // exactly that day's hourly rate.
      long long start = day_start(at.day) + 3'600'000, end = start + 3'600'000, now = now_ms();
      std::string p = at.in_project ? project : "";
      soci::indicator p_ind = at.in_project ? soci::i_ok : soci::i_null;
      s << "INSERT INTO time_entries (id, workspace_id, user_id, project_id, billable, start_ms, end_ms, "
           "created_at, "
           "updated_at) VALUES (:id, :w, :u, :p, 1, :s, :e, :c, :up)",
          soci::use(id), soci::use(a.personal_workspace), soci::use(a.id), soci::use(p, p_ind),
          soci::use(start), soci::use(end), soci::use(now), soci::use(now);
      if (at.tagged)
        s << "INSERT INTO time_entry_tags (time_entry_id, tag_id) VALUES (:e, :t)", soci::use(id),
            soci::use(tag);
      // 100 + 50000 + 50100 + 90000 + 1000000 + 100100 + 120000 = 1410300; the day -1 entry adds
      // nothing.
      if (at.day >= 0) expected += at.tagged && at.day >= 900 ? 1'000'000 : 100LL * (at.day + 1);
    }
  });
  reports::EntryScope scope;
  scope.workspace_id = a.personal_workspace;
  auto got = svc().db().read([&](soci::session& s) { return reports::earnings(s, scope, GroupBy::none); });
  // ASSERT rather than EXPECT, so the at calls below never run on an empty result.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got.at("").size(), 1u);
  EXPECT_EQ(got.at("").front().currency, "CZK");
  EXPECT_EQ(got.at("").front().total, expected);
}

// Crosses every backend with every case index. The generator below names each instance as backend,
// underscore and index.
std::vector<std::tuple<std::string, std::size_t>> params() {
  std::vector<std::tuple<std::string, std::size_t>> out;
  for (const auto& backend : backends())
    for (std::size_t i = 0; i < kCases.size(); ++i) out.emplace_back(backend, i);
  return out;
}

INSTANTIATE_TEST_SUITE_P(Backends, EarningsAtScale, ::testing::ValuesIn(backends()));
INSTANTIATE_TEST_SUITE_P(Backends, Earnings, ::testing::ValuesIn(params()),
                         [](const ::testing::TestParamInfo<std::tuple<std::string, std::size_t>>& info) {
                           return std::get<0>(info.param) + "_" + std::to_string(std::get<1>(info.param));
                         });

}  // namespace
}  // namespace chronavel::testing
