// Rates of the three levels and the project and tag figures over real HTTP.
#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "core/local_time.hpp"
#include "test_support.hpp"

namespace chronavel::testing {
namespace {

using boost::json::value;

// Fixture for the rate tests. Each TEST_P runs once per backend, and entries are written straight
// through svc() so that their starts and ends are exact to the millisecond.
class RatesApi : public BackendTest {
 protected:
  std::string create_team(const Account& owner) {
    // The first eight characters of a fresh UUID give every team created here its own slug.
    std::string slug = "rates-" + crypto::uuid_v4().substr(0, 8);
    return create(owner, "/api/workspaces", value{{"name", "Team"}, {"slug", slug}});
  }

  void add_member(const std::string& workspace_id, const Account& who, const std::string& role) {
    // The testing:: qualification reaches the free add_member. Unqualified, the name would find
    // this member function and call itself.
    testing::add_member(svc(), workspace_id, who.id, role);
  }

  void add_entry(const std::string& workspace_id, const std::string& user_id, const std::string& project_id,
                 const std::vector<std::string>& tags, Millis start, std::optional<Millis> end,
                 bool billable) {
    // The entry is inserted directly with an empty description. An empty end leaves the entry
    // running, which the figures test relies on.
    insert_entry(svc(), {workspace_id, user_id, project_id, tags, start, end, billable, ""});
  }
};

// The three levels share one behaviour: list newest first, add, replace on the same day, delete.
TEST_P(RatesApi, EachLevelKeepsAHistory) {
  auto a = sign_up(svc());
  std::string project = create(a, "/api/projects", value{{"name", "P"}});
  std::string tag = create(a, "/api/tags", value{{"name", "T"}});
  // A rate level is its collection path plus whether a body must name a tag. Only the per-project
  // tag rates need one.
  struct Level {
    std::string path;
    bool with_tag;
  };
  for (const auto& level : {Level{"/api/workspaces/" + a.personal_workspace + "/rates", false},
                            Level{"/api/projects/" + project + "/rate", false},
                            Level{"/api/projects/" + project + "/rates", true}}) {
    SCOPED_TRACE(level.path);
    // Builds the POST body and adds tagId only for the tag level, so the same calls exercise all
    // three levels.
    auto body = [&](long long rate, const char* from) {
      value v{{"rate", rate}, {"effectiveFrom", from}};
      if (level.with_tag) v.as_object()["tagId"] = tag;
      return v;
    };
    auto first = svc().request("POST", level.path, body(12345, "2024-01-15"), a.auth());
    ASSERT_EQ(first.status, 201) << first.body;
    EXPECT_EQ(first.json().at("rate"), 12345);
    EXPECT_EQ(first.json().at("effectiveFrom"), "2024-01-15");
    // The reply carries the tagId key exactly for the tag level. The other two levels must not
    // have the key at all, not even as null.
    EXPECT_EQ(first.json().as_object().contains("tagId"), level.with_tag);
    if (level.with_tag) {
      EXPECT_EQ(first.json().at("tagId"), value(tag));
    }
    // There are now three distinct days: 0 on 2024-03-01, 12345 on 2024-01-15 and 500 on
    // 2023-12-31. A zero rate is accepted like any other.
    create(a, level.path, body(0, "2024-03-01"));
    create(a, level.path, body(500, "2023-12-31"));
    // This posts on the same day as the zero rate. The list below still holds three rows, with 777
    // in place of 0, so a second rate on one day replaces the first rather than adding to it.
    auto replaced = svc().request("POST", level.path, body(777, "2024-03-01"), a.auth());
    ASSERT_EQ(replaced.status, 201);

    auto list = svc().request("GET", level.path, "", a.auth());
    ASSERT_EQ(list.status, 200);
    std::vector<std::pair<std::string, long long>> got;
    auto rows = list.json();
    for (const auto& r : rows.as_array())
      got.emplace_back(std::string(r.at("effectiveFrom").as_string()), r.at("rate").as_int64());
    // The list is newest first by effectiveFrom, not in posting order: 2023-12-31 was posted last
    // but comes last.
    EXPECT_EQ(got, (std::vector<std::pair<std::string, long long>>{
                       {"2024-03-01", 777}, {"2024-01-15", 12345}, {"2023-12-31", 500}}));
    // The row listed for 2024-03-01 has the id that the replacing POST returned.
    EXPECT_EQ(rows.as_array()[0].at("id"), replaced.json().at("id"));

    std::string id(first.json().at("id").as_string());
    // Deleting the 12345 rate a second time finds nothing and gives 404. Two rows are left
    // afterwards.
    EXPECT_EQ(svc().request("DELETE", level.path + "/" + id, "", a.auth()).status, 200);
    EXPECT_EQ(svc().request("DELETE", level.path + "/" + id, "", a.auth()).status, 404);
    EXPECT_EQ(svc().request("GET", level.path, "", a.auth()).json().as_array().size(), 2u);
  }
}

// Each case below must end in its listed status. The accepted cases sit on the boundaries: rate 0,
// rate 100000000, and effective days 1970-01-01 and 2199-12-31. Just past them, 100000001,
// 1969-12-31 and later years are refused.
TEST_P(RatesApi, RefusesBadInput) {
  auto a = sign_up(svc());
  auto b = sign_up(svc());
  std::string project = create(a, "/api/projects", value{{"name", "P"}});
  std::string tag = create(a, "/api/tags", value{{"name", "T"}});
  // This tag belongs to another account, so naming it on a project of a's workspace is refused
  // just like an unknown id.
  std::string foreign_tag = create(b, "/api/tags", value{{"name", "T"}});
  std::string tag_rates = "/api/projects/" + project + "/rates";
  struct Case {
    std::string path;
    std::string body;
    int status;
  };
  // 2024 is a leap year, so 29 February is valid here, while the 2023-02-29 case below is not a
  // real day.
  const std::string ok_date = R"("effectiveFrom":"2024-02-29")";
  const std::vector<Case> cases = {
      {"/api/projects/" + project + "/rate", "{" + ok_date + "}", 400},  // no rate
      {"/api/projects/" + project + "/rate", R"({"rate":-1,)" + ok_date + "}", 400},
      {"/api/projects/" + project + "/rate", R"({"rate":12.5,)" + ok_date + "}", 400},
      {"/api/projects/" + project + "/rate", R"({"rate":"100",)" + ok_date + "}", 400},
      {"/api/projects/" + project + "/rate", R"({"rate":100000001,)" + ok_date + "}", 400},
      {"/api/projects/" + project + "/rate", R"({"rate":100})", 400},
      {"/api/projects/" + project + "/rate", R"({"rate":100,"effectiveFrom":"2023-02-29"})", 400},
      {"/api/projects/" + project + "/rate", R"({"rate":100,"effectiveFrom":"2024-2-01"})", 400},
      {"/api/projects/" + project + "/rate", R"({"rate":100,"effectiveFrom":"2024-02-01T00:00:00Z"})", 400},
      {"/api/projects/" + project + "/rate", R"({"rate":100,"effectiveFrom":20240201})", 400},
      {"/api/projects/" + project + "/rate", "not json", 400},
      {tag_rates, R"({"rate":100,)" + ok_date + "}", 400},  // no tag
      {tag_rates, R"({"rate":100,"tagId":"nope",)" + ok_date + "}", 400},
      {tag_rates, R"({"rate":100,"tagId":")" + foreign_tag + R"(",)" + ok_date + "}", 400},
      {"/api/projects/nope/rate", R"({"rate":100,)" + ok_date + "}", 404},
      {"/api/projects/" + project + "/rate", R"({"rate":0,)" + ok_date + "}", 201},
      {tag_rates, R"({"rate":100000000,"tagId":")" + tag + R"(",)" + ok_date + "}", 201},
      // Rates start between 1970 and 2199: far-off years would let one rate poison the figures.
      {"/api/workspaces/" + a.personal_workspace + "/rates", R"({"rate":1,"effectiveFrom":"1970-01-01"})",
       201},
      {"/api/workspaces/" + a.personal_workspace + "/rates", R"({"rate":1,"effectiveFrom":"2199-12-31"})",
       201},
      {"/api/workspaces/" + a.personal_workspace + "/rates", R"({"rate":1,"effectiveFrom":"0001-01-01"})",
       400},
      {"/api/workspaces/" + a.personal_workspace + "/rates", R"({"rate":1,"effectiveFrom":"1969-12-31"})",
       400},
      {"/api/workspaces/" + a.personal_workspace + "/rates", R"({"rate":1,"effectiveFrom":"9999-12-31"})",
       400},
  };
  // Every POST is sent as a's own request. Body and path are printed on a mismatch, because
  // several cases share a path.
  for (const auto& c : cases) {
    auto r = svc().request("POST", c.path, c.body, a.auth());
    EXPECT_EQ(r.status, c.status) << c.path << " " << c.body << " -> " << r.body;
    // Any refusal, whatever its cause, must carry a non-empty statusMessage.
    if (r.status >= 400) {
      EXPECT_FALSE(std::string(r.json().at("statusMessage").as_string()).empty());
    }
  }
  // Of all the project-level cases only the rate 0 one succeeded; tag rates live under /rates.
  // Exactly one row therefore means no refused body left a partial write.
  EXPECT_EQ(svc().request("GET", "/api/projects/" + project + "/rate", "", a.auth()).json().as_array().size(),
            1u)
      << "nothing of the refused requests was written";
  // The personal workspace now holds rates starting on 1970-01-01 and 2199-12-31, and the stats
  // must still compute with them.
  EXPECT_EQ(svc().request("GET", "/api/projects/stats", "", a.auth()).status, 200)
      << "rates at the ends of the calendar";
}

// Every role may read the three levels, but only owner and admin may create or delete. Outsiders
// get 403 for the team's rates and 404 for its projects, and a request without credentials gets
// 401.
TEST_P(RatesApi, OwnersAndAdminsWriteEveryMemberReads) {
  auto owner = sign_up(svc());
  std::string team = create_team(owner);
  // All four roles, owner included, are indexed by name for the table below.
  std::map<std::string, Account> by_role{{"owner", owner}};
  for (const char* role : {"admin", "member", "viewer"}) {
    by_role[role] = sign_up(svc());
    add_member(team, by_role[role], role);
  }
  auto outsider = sign_up(svc());
  std::string project = create(owner, "/api/projects", value{{"name", "P"}}, team);
  std::string tag = create(owner, "/api/tags", value{{"name", "T"}}, team);
  std::string own_project = create(outsider, "/api/projects", value{{"name", "Mine"}});

  struct Case {
    std::string role;
    int read, write;
  };
  // Every role reads with 200. Owner and admin write with 201, while member and viewer get 403 on
  // create and on delete alike.
  for (const auto& c : std::vector<Case>{
           {"owner", 200, 201}, {"admin", 200, 201}, {"member", 200, 403}, {"viewer", 200, 403}}) {
    const auto& who = by_role.at(c.role);
    SCOPED_TRACE(c.role);
    const std::string levels[] = {"/api/workspaces/" + team + "/rates", "/api/projects/" + project + "/rate",
                                  "/api/projects/" + project + "/rates"};
    std::vector<std::string> ids;
    for (const auto& path : levels) {
      value body{{"rate", 100}, {"effectiveFrom", "2024-01-01"}};
      // Only the per-project /rates level needs a tagId. The workspace path also ends in /rates,
      // hence the extra starts_with check.
      if (path.ends_with("/rates") && path.starts_with("/api/projects")) body.as_object()["tagId"] = tag;
      EXPECT_EQ(svc().request("GET", path, "", who.in(team)).status, c.read) << path;
      auto created = svc().request("POST", path, body, who.in(team));
      EXPECT_EQ(created.status, c.write) << path << " " << created.body;
      // Deleting needs an existing rate: the owner's.
      auto mine = svc().request("POST", path, body, owner.in(team));
      // The owner's POST on the same day replaces whatever rate of that day exists. That leaves
      // exactly one row, whose id the DELETE below aims at.
      std::string id(mine.json().at("id").as_string());
      // Writers delete with 200. The others get 403, not 404: the rate exists, they lack the
      // right.
      EXPECT_EQ(svc().request("DELETE", path + "/" + id, "", who.in(team)).status, c.write == 201 ? 200 : 403)
          << path;
    }
  }

  // Outside the workspace: its rates are refused, its projects are not found.
  EXPECT_EQ(svc().request("GET", "/api/workspaces/" + team + "/rates", "", outsider.auth()).status, 403);
  // An unknown workspace is 404, while a real one that the outsider does not belong to is 403.
  EXPECT_EQ(svc().request("GET", "/api/workspaces/nope/rates", "", outsider.auth()).status, 404);
  EXPECT_EQ(svc().request("GET", "/api/projects/" + project + "/rate", "", outsider.auth()).status, 404);
  EXPECT_EQ(svc().request("GET", "/api/projects/" + project + "/rates", "", outsider.auth()).status, 404);
  // The team is the active workspace here, so a project of any other workspace is not found.
  EXPECT_EQ(svc().request("GET", "/api/projects/" + own_project + "/rate", "", owner.in(team)).status, 404)
      << "a project of another workspace than the active one";
  // With no credentials the request gets 401.
  EXPECT_EQ(svc().request("GET", "/api/projects/" + project + "/rate", "").status, 401);
}

// Deleting a project or tag takes its rates along.
TEST_P(RatesApi, RatesGoWithTheirProjectAndTag) {
  auto a = sign_up(svc());
  std::string project = create(a, "/api/projects", value{{"name", "P"}});
  std::string tag = create(a, "/api/tags", value{{"name", "T"}});
  create(a, "/api/projects/" + project + "/rate", value{{"rate", 1}, {"effectiveFrom", "2024-01-01"}});
  create(a, "/api/projects/" + project + "/rates",
         value{{"rate", 1}, {"effectiveFrom", "2024-01-01"}, {"tagId", tag}});
  // Deleting the tag must empty the project's tag rate list.
  ASSERT_EQ(svc().request("DELETE", "/api/tags/" + tag, "", a.auth()).status, 200);
  EXPECT_EQ(
      svc().request("GET", "/api/projects/" + project + "/rates", "", a.auth()).json().as_array().size(), 0u);
  ASSERT_EQ(svc().request("DELETE", "/api/projects/" + project, "", a.auth()).status, 200);
  // After the project is deleted its rates cannot be read over HTTP, so the count comes straight
  // from project_rates. left starts at -1, so a query that binds no value fails the check.
  svc().db().read([&](soci::session& s) {
    int left = -1;
    s << "SELECT COUNT(*) FROM project_rates WHERE project_id = :p", soci::into(left), soci::use(project);
    EXPECT_EQ(left, 0);
  });
}

// Checks the per-project and per-tag totals, the totals of the current month in the zone the
// request names, and the earnings per currency. The data is a handful of entries placed around the
// start of a Tokyo month.
TEST_P(RatesApi, ProjectAndTagFigures) {
  auto owner = sign_up(svc());
  auto colleague = sign_up(svc());
  std::string team = create_team(owner);
  add_member(team, colleague, "member");
  // Only Paid has a rate and a currency, so only it can earn. Idle gets neither entries nor a
  // rate.
  std::string paid = create(owner, "/api/projects", value{{"name", "Paid"}, {"currency", "EUR"}}, team);
  std::string idle = create(owner, "/api/projects", value{{"name", "Idle"}}, team);
  std::string tag = create(owner, "/api/tags", value{{"name", "T"}}, team);
  std::string unused_tag = create(owner, "/api/tags", value{{"name", "U"}}, team);
  // Effective since 2000, so this rate covers every entry below, whenever the month falls.
  create(owner, "/api/projects/" + paid + "/rate", value{{"rate", 3600}, {"effectiveFrom", "2000-01-01"}},
         team);

  // Around the start of this month in Tokyo (UTC+9), which is still last month in UTC.
  const std::string zone = "Asia/Tokyo";
  LocalTime tokyo(zone);
  // The start of the current month in Tokyo, as UTC milliseconds. The entries below are placed
  // around it.
  Millis month = tokyo.start_of_month(now_ms());
  struct Entry {
    const Account* who;
    Millis start;
    std::optional<Millis> end;
    bool billable;
    bool tagged;
  };
  const Millis min = 60'000;
  // Worked durations: 60 min is 3600 s and 30 min is 1800 s. 1999 ms counts as 1 s, so durations
  // are cut down to whole seconds.
  const std::vector<Entry> entries = {
      {&owner, month + 10 * min, month + 70 * min, true, true},              // this month, 3600 s
      {&owner, month - 40 * min, month - 10 * min, true, false},             // last month, 1800 s
      {&colleague, month + 20 * min, month + 20 * min + 1999, false, true},  // this month, 1 s
      {&owner, month + 80 * min, std::nullopt, true, true},                  // running: no figures
  };
  for (const auto& e : entries)
    add_entry(team, e.who->id, paid, e.tagged ? std::vector{tag} : std::vector<std::string>{}, e.start, e.end,
              e.billable);
  // An entry of the personal workspace with the same times must not reach the team's figures.
  add_entry(owner.personal_workspace, owner.id, "", {}, month, month + 60 * min, true);  // another workspace

  auto headers = owner.in(team);
  // "This month" figures are computed in the zone this header names.
  headers.emplace_back("X-Time-Zone", zone);
  auto projects = svc().request("GET", "/api/projects/stats", "", headers);
  ASSERT_EQ(projects.status, 200) << projects.body;
  // Paid totals 3600 + 1800 + 1 = 5401 s, and this month 3600 + 1 = 3601 s. Earnings count only
  // finished billable entries: 3600 + 1800 = 5400 s at rate 3600 give 5400 EUR. The colleague's
  // non-billable second earns nothing. Idle reports zeros and an empty earnings array, not missing
  // keys.
  EXPECT_EQ(projects.json(), (value{{paid,
                                     {{"totalDuration", 3600 + 1800 + 1},
                                      {"monthDuration", 3600 + 1},
                                      {"earnings", {value{{"currency", "EUR"}, {"total", 3600 + 1800}}}},
                                      {"budgetUsage", nullptr}}},
                                    {idle,
                                     {{"totalDuration", 0},
                                      {"monthDuration", 0},
                                      {"earnings", boost::json::array{}},
                                      {"budgetUsage", nullptr}}}}));
  auto tags = svc().request("GET", "/api/tags/stats", "", headers);
  ASSERT_EQ(tags.status, 200) << tags.body;
  // The tag is on the first, third and running entries, so both figures are 3600 + 1 = 3601. The
  // unused tag is still listed, with zeros.
  EXPECT_EQ(tags.json(), (value{{tag, {{"totalDuration", 3600 + 1}, {"monthDuration", 3600 + 1}}},
                                {unused_tag, {{"totalDuration", 0}, {"monthDuration", 0}}}}));

  // Read in UTC the same entries fall in whichever month UTC is in now.
  LocalTime utc("UTC");
  Millis utc_month = utc.start_of_month(now_ms());
  long long in_utc_month = 0;
  // Only finished entries starting on or after the UTC month start count. Usually that is none,
  // since Tokyo's month starts nine hours before UTC's. While Tokyo has already turned the month
  // and UTC has not, utc_month is an earlier month start, and all three finished entries, 5401 s,
  // count.
  for (const auto& e : entries)
    if (e.end && e.start >= utc_month) in_utc_month += (*e.end - e.start) / 1000;
  // X-Time-Zone was the last header added, so this switches the zone while keeping the team.
  headers.back().second = "UTC";
  EXPECT_EQ(svc().request("GET", "/api/projects/stats", "", headers).json().at(paid).at("monthDuration"),
            in_utc_month);
  // owner.auth() acts in the personal workspace, which has no projects, so the stats map is empty.
  EXPECT_EQ(svc().request("GET", "/api/projects/stats", "", owner.auth()).json().as_object().size(), 0u)
      << "the personal workspace has no projects";
}

// Runs every RatesApi test once for each backend that backends() returns.
INSTANTIATE_TEST_SUITE_P(Backends, RatesApi, ::testing::ValuesIn(backends()));

}  // namespace
}  // namespace chronavel::testing
