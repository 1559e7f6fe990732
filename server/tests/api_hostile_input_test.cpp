// Hostile and out-of-range input over real HTTP on both databases: every refusal is a 400 with a
// sentence, nothing is stored, and nothing answers 5xx.
#include <boost/url/encode.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>

#include "test_support.hpp"
#include "tracking/entry_store.hpp"

namespace chronavel::testing {
namespace {

using boost::json::value;

// Fixture with no helpers of its own, run once per backend.
class HostileInput : public BackendTest {};

// A project, a tag and a finished entry are created first, so the checks at the end can prove that
// no refused request changed them.
TEST_P(HostileInput, RefusedWithASentenceAndNothingStored) {
  auto a = sign_up(svc());
  auto project = created_id(svc().request("POST", "/api/projects", value{{"name", "Kept"}}, a.auth()));
  auto tag = created_id(svc().request("POST", "/api/tags", value{{"name", "kept"}}, a.auth()));
  auto entry = created_id(svc().request("POST", "/api/time-entries",
                                        value{{"description", "kept"},
                                              {"startTime", "2024-05-01T08:00:00Z"},
                                              {"endTime", "2024-05-01T09:00:00Z"}},
                                        a.auth()));
  // Each value is one character past its limit: names 100, texts 2000. The exact limits are
  // accepted further down.
  const std::string long_name(101, 'n'), long_text(2001, 'd');
  std::string many_tags = "[";
  // The same tag id is repeated 101 times, so only the count of tag ids is out of bounds.
  for (int i = 0; i < 101; ++i) many_tags += std::string(i ? "," : "") + "\"" + tag + "\"";
  many_tags += "]";
  // Wraps the extra fields after a valid one-hour start and end, so only those fields can cause
  // the refusal.
  auto entry_body = [](const std::string& fields) {
    return R"({"startTime":"2024-05-02T08:00:00Z","endTime":"2024-05-02T09:00:00Z",)" + fields + "}";
  };
  struct Case {
    std::string method, path, body;
  };
  const std::vector<Case> cases = {
      // sizes
      {"POST", "/api/projects", R"({"name":")" + long_name + R"("})"},
      {"POST", "/api/projects", R"({"name":"P","description":")" + long_text + R"("})"},
      {"PUT", "/api/projects/" + project, R"({"description":")" + long_text + R"("})"},
      {"POST", "/api/tags", R"({"name":")" + long_name + R"("})"},
      {"PUT", "/api/tags/" + tag, R"({"name":")" + long_name + R"("})"},
      {"POST", "/api/time-entries", entry_body(R"("description":")" + long_text + R"(")")},
      {"POST", "/api/time-entries", entry_body(R"("tagIds":)" + many_tags)},
      {"POST", "/api/workspaces", R"({"name":")" + long_name + R"(","slug":"s"})"},
      {"POST", "/api/workspaces", R"({"name":"W","slug":")" + std::string(101, 's') + R"("})"},
      {"PUT", "/api/workspaces/" + a.personal_workspace, R"({"description":")" + long_text + R"("})"},
      // instants outside 1970–2200
      {"POST", "/api/time-entries",
       R"({"startTime":"0001-01-01T00:00:00Z","endTime":"9999-12-31T23:59:59Z"})"},
      {"POST", "/api/time-entries",
       R"({"startTime":"1969-12-31T23:59:59Z","endTime":"1970-01-01T01:00:00Z"})"},
      {"POST", "/api/time-entries",
       R"({"startTime":"2024-01-01T00:00:00Z","endTime":"2200-01-01T00:00:01Z"})"},
      {"PUT", "/api/time-entries/" + entry, R"({"endTime":"9999-12-31T23:59:59Z"})"},
      {"POST", "/api/time-entries/start", R"({"endTime":"9999-12-31T23:59:59Z"})"},
      {"GET", "/api/time-entries?from=0001-01-01T00:00:00Z", ""},
      {"GET", "/api/time-entries/daily-totals?to=9999-12-31T00:00:00Z", ""},
      // NUL and text that is not UTF-8, anywhere in the body
      {"POST", "/api/projects", R"({"name":"a\u0000b"})"},
      {"PUT", "/api/projects/" + project, R"({"description":"x\u0000"})"},
      {"POST", "/api/tags", R"({"name":"\ud800"})"},
      {"POST", "/api/time-entries", entry_body(R"("description":"cut\u0000here")")},
      {"POST", "/api/time-entries", entry_body(R"("description":"ok","x\u0000":1)")},
      {"POST", "/api/projects", "{\"name\":\"\xff\xfe\"}"},
      {"POST", "/api/projects", "{\"name\":\"\xc0\xaf\"}"},      // overlong '/'
      {"POST", "/api/projects", "{\"name\":\"\xed\xa0\x80\"}"},  // encoded surrogate
      {"PUT", "/api/auth/me", R"({"name":"Eve\u0000"})"},
      {"POST", "/api/auth/login", R"({"email":"a@b.org\u0000","password":"whatever1"})"},
  };
  // Every case must answer 400. Any error, even with the wrong status, must still carry a
  // non-empty `statusMessage`. A 2xx answer skips that check.
  for (const auto& c : cases) {
    auto r = svc().request(c.method, c.path, c.body, a.auth());
    EXPECT_EQ(r.status, 400) << c.method << " " << c.path << " " << c.body.substr(0, 120) << " -> " << r.body;
    if (r.status >= 400) {
      EXPECT_FALSE(r.json().at("statusMessage").as_string().empty());
    }
  }
  // Nothing of the above was stored or changed.
  EXPECT_EQ(svc().request("GET", "/api/projects", "", a.auth()).json().as_array().size(), 1u);
  EXPECT_EQ(svc().request("GET", "/api/projects/" + project, "", a.auth()).json().at("description"), nullptr);
  EXPECT_EQ(svc().request("GET", "/api/tags", "", a.auth()).json().as_array().size(), 1u);
  auto entries = svc().request("GET", "/api/time-entries", "", a.auth()).json();
  EXPECT_EQ(entries.at("total"), 1);
  EXPECT_EQ(entries.at("entries").at(0).at("endTime"), "2024-05-01T09:00:00.000Z");
  EXPECT_EQ(svc().request("GET", "/api/time-entries/current", "", a.auth()).json(), nullptr);
  EXPECT_EQ(svc().request("GET", "/api/workspaces", "", a.auth()).json().as_array().size(), 1u);

  // The limits themselves are accepted.
  EXPECT_EQ(
      svc()
          .request("POST", "/api/projects",
                   value{{"name", std::string(100, 'n')}, {"description", std::string(2000, 'd')}}, a.auth())
          .status,
      201);
  // Both ends of the 1970–2200 range are accepted exactly, so the range is inclusive.
  EXPECT_EQ(svc()
                .request("POST", "/api/time-entries",
                         value{{"startTime", "1970-01-01T00:00:00Z"}, {"endTime", "2200-01-01T00:00:00Z"}},
                         a.auth())
                .status,
            201);
  // A name and slug of exactly 100 characters each create a workspace.
  auto team =
      svc().request("POST", "/api/workspaces",
                    value{{"name", std::string(100, 'w')}, {"slug", std::string(100, 'w')}}, a.auth());
  EXPECT_EQ(team.status, 201) << "the slug of a 100-character name passes: " << team.body;
}

// One member's entries over the widest range at the highest rate must not wrap a project's
// earnings around (64 bits overflow at 13 such entries).
TEST_P(HostileInput, EarningsOfExtremeEntriesDoNotOverflow) {
  // Each entry spans 7 258 118 400 s, which is 2 016 144 hours. At 100 000 000 per hour that earns
  // 201 614 400 000 000 per entry, and thirteen entries give the total checked below.
  auto a = sign_up(svc());
  auto project = created_id(svc().request("POST", "/api/projects", value{{"name", "Big"}}, a.auth()));
  auto rate = svc().request("POST", "/api/projects/" + project + "/rate",
                            value{{"rate", 100'000'000}, {"effectiveFrom", "1970-01-01"}}, a.auth());
  ASSERT_EQ(rate.status, 201) << rate.body;
  // `created_id` is called only for its success check; the ids are not needed.
  for (int i = 0; i < 13; ++i)
    created_id(svc().request("POST", "/api/time-entries",
                             value{{"startTime", "1970-01-01T00:00:00Z"},
                                   {"endTime", "2200-01-01T00:00:00Z"},
                                   {"projectId", project},
                                   {"billable", true}},
                             a.auth()));
  auto stats = svc().request("GET", "/api/projects/stats", "", a.auth());
  ASSERT_EQ(stats.status, 200) << stats.body;
  // Earnings are keyed by project id, and the first element of its `earnings` holds the total.
  auto earned = stats.json().at(project).at("earnings").at(0);
  // 13 × 7 258 118 400 s × 100 000 000 per hour / 3600.
  EXPECT_EQ(earned.at("total").as_int64(), 2'620'987'200'000'000LL);
}

// Queries are percent-encoded, with only unreserved characters left as they are, so non-ASCII
// letters and `%` reach the route intact.
TEST_P(HostileInput, SearchFoldsCaseOfAllScriptsAlike) {
  auto a = sign_up(svc());
  for (const char* d : {"Řešení chyb", "STRASSE bauen", "Ωmega ΣΊΣΥΦΟΣ", "plain"})
    created_id(svc().request(
        "POST", "/api/time-entries",
        value{{"description", d}, {"startTime", "2024-05-01T08:00:00Z"}, {"endTime", "2024-05-01T09:00:00Z"}},
        a.auth()));
  auto found = [&](const std::string& q) {
    auto r = svc().request(
        "GET", "/api/time-entries/suggestions?q=" + boost::urls::encode(q, boost::urls::unreserved_chars), "",
        a.auth());
    EXPECT_EQ(r.status, 200) << r.body;
    std::vector<std::string> out;
    auto list = r.json();
    for (const auto& s : list.as_array()) out.emplace_back(s.at("description").as_string());
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(found("řeš"), V{"Řešení chyb"});
  EXPECT_EQ(found("ŘEŠ"), V{"Řešení chyb"});
  // The capital Ř and the accented ί fold like their lower-case forms. The final ς in the query
  // matches the capital Σ stored at the end of the word.
  EXPECT_EQ(found("straße"), V{"STRASSE bauen"}) << "full folding: ß is ss";
  EXPECT_EQ(found("σίσυφος"), V{"Ωmega ΣΊΣΥΦΟΣ"});
  // A literal `%` matches none of the four descriptions, whereas a pattern wildcard would match
  // all of them.
  EXPECT_EQ(found("%"), V{});
}

// Rows written before the folded copy existed are found as well once the service has started.
TEST(HostileInputSearch, OlderRowsAreFoldedAtStart) {
  // Runs on SQLite only, with a service of its own instead of the fixture.
  TestService first("sqlite");
  auto a = sign_up(first);
  first.request("POST", "/api/time-entries",
                value{{"description", "Účetnictví"},
                      {"startTime", "2024-05-01T08:00:00Z"},
                      {"endTime", "2024-05-01T09:00:00Z"}},
                a.auth());
  // Clears the folded copy of every row, so only `fold_descriptions` can make the entry findable
  // again.
  first.db().write([](soci::session& s) { s << "UPDATE time_entries SET description_folded = NULL"; });
  tracking::fold_descriptions(first.db());
  // The percent-encoded query must find the one entry once folding has run.
  auto r = first.request("GET", "/api/time-entries/suggestions?q=%C3%BA%C4%8Det", "", a.auth());
  ASSERT_EQ(r.status, 200);
  ASSERT_EQ(r.json().as_array().size(), 1u) << r.body;
}

TEST_P(HostileInput, ListsSortAsThePagesDo) {
  auto a = sign_up(svc());
  for (const char* n : {"Zebra", "ábc", "apple", "Čaj", "cuketa", "Beta"}) {
    created_id(svc().request("POST", "/api/projects", value{{"name", n}}, a.auth()));
    created_id(svc().request("POST", "/api/tags", value{{"name", n}}, a.auth()));
  }
  // Letters sort without regard to case or accent: ábc before apple, Čaj before cuketa, and the
  // capital Z last.
  std::vector<std::string> expected = {"ábc", "apple", "Beta", "Čaj", "cuketa", "Zebra"};
  for (const char* path : {"/api/projects", "/api/tags"}) {
    std::vector<std::string> names;
    auto list = svc().request("GET", path, "", a.auth()).json();
    for (const auto& p : list.as_array()) names.emplace_back(p.at("name").as_string());
    EXPECT_EQ(names, expected) << path;
  }
}

// The running entry and the flags are the user's, not the workspace's: a stale workspace id
// (left or deleted) must not hide them.
TEST_P(HostileInput, TimerAndFlagsIgnoreAStaleWorkspace) {
  auto a = sign_up(svc());
  auto team = svc().request("POST", "/api/workspaces", value{{"name", "Team"}, {"slug", "team"}}, a.auth());
  ASSERT_EQ(team.status, 201) << team.body;
  std::string team_id(team.json().at("id").as_string());
  // Starting the timer answers 200, not 201.
  ASSERT_EQ(
      svc().request("POST", "/api/time-entries/start", value{{"description", "running"}}, a.auth()).status,
      200);
  ASSERT_EQ(svc().request("DELETE", "/api/workspaces/" + team_id, "", a.auth()).status, 200);
  // Both a deleted workspace id and one that never existed are tried as the request's workspace.
  for (const auto& stale : {team_id, std::string("no-such-workspace")}) {
    auto current = svc().request("GET", "/api/time-entries/current", "", a.in(stale));
    ASSERT_EQ(current.status, 200) << current.body;
    // The running entry started before the deletion is still returned.
    EXPECT_EQ(current.json().at("description"), "running");
    auto flags = svc().request("GET", "/api/feature-flags", "", a.in(stale));
    EXPECT_EQ(flags.status, 200) << flags.body;
    EXPECT_TRUE(flags.json().is_object());
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, HostileInput, ::testing::ValuesIn(backends()));

}  // namespace
}  // namespace chronavel::testing
