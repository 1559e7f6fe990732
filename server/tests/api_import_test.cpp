// Importing time entries in bulk over real HTTP: mappings, all-or-nothing refusals, rights,
// and imports racing each other.
#include <thread>

#include "core/clock.hpp"

#include "core/crypto.hpp"
#include "test_support.hpp"

namespace chronavel::testing {
namespace {

using boost::json::array;
using boost::json::object;
using boost::json::value;

class ImportApi : public BackendTest {
 protected:
  // make posts a name to the given collection route, expects 201, and returns the new id.
  std::string make(const char* path, const std::string& name, const Headers& h) {
    auto r = svc().request("POST", path, value{{"name", name}}, h);
    EXPECT_EQ(r.status, 201) << r.body;
    return std::string(r.json().at("id").as_string());
  }
  // The table name is joined into the SQL, so count is only called with fixed table names.
  long long count(const std::string& table, const std::string& workspace) {
    return svc().db().read([&](soci::session& s) {
      long long n = 0;
      s << "SELECT COUNT(*) FROM " + table + " WHERE workspace_id = :w", soci::into(n), soci::use(workspace);
      return n;
    });
  }
  // A team workspace of `owner` with `member` and `viewer` in their roles.
  std::string team(const Account& owner, const Account& member, const Account& viewer) {
    // Eight characters of a UUID give each team a distinct slug, so several teams can be made in
    // one service.
    auto ws = svc().request("POST", "/api/workspaces",
                            value{{"name", "Team"}, {"slug", "team-" + crypto::uuid_v4().substr(0, 8)}},
                            owner.auth());
    EXPECT_EQ(ws.status, 201) << ws.body;
    std::string w(ws.json().at("id").as_string());
    // The member and the viewer are added to the new workspace in their roles through add_member.
    for (auto [who, role] : {std::pair{&member, "member"}, {&viewer, "viewer"}})
      add_member(svc(), w, who->id, role);
    return w;
  }
};

// An entry is billable, has no project and no tags, and is described "work" unless told otherwise.
value entry(const std::string& start, const std::string& end, value project = nullptr, array tags = {},
            const std::string& description = "work") {
  return object{{"description", description}, {"billable", true}, {"startTime", start}, {"endTime", end},
                {"projectName", project},     {"tagNames", tags}};
}

// A link to issue 1 of the instance `instance` (which need not exist), with `changes` applied.
value link(const std::string& instance, object changes = {}) {
  // Only the instance varies; issue 1 with activity 9 is the default target.
  object l{{"integrationId", "redmine"},     {"instanceId", instance},
           {"externalIssueId", "1"},         {"externalIssueKey", "#1"},
           {"externalIssueTitle", "Login"},  {"externalIssueUrl", "https://tracker.test/issues/1"},
           {"externalProjectName", "Alpha"}, {"activityId", 9}};
  // Each change replaces or adds a key; a null value stays in the link as null and does not remove
  // the key.
  for (const auto& [k, v] : changes) l[k] = v;
  return l;
}

value body(array entries, object projects = {}, object tags = {}) {
  // Both mapping objects default to empty, so an import without mappings relies on names alone.
  return object{{"entries", std::move(entries)},
                {"projectMappings", std::move(projects)},
                {"tagMappings", std::move(tags)}};
}

TEST_P(ImportApi, MixedImportCreatesMatchesAndSkipsAsTheMappingsSay) {
  auto a = sign_up(svc());
  auto h = a.auth();
  auto acme = make("/api/projects", "ACME", h);
  auto urgent = make("/api/tags", "urgent", h);
  // A list read before the import: its cached total must not survive the import.
  ASSERT_EQ(svc().request("GET", "/api/time-entries", "", h).json().at("total"), 0);

  // This entry is given in +01:00, so 10:00 to 11:30 local is stored as 09:00 to 10:30 UTC. Its
  // description holds non-ASCII letters, a comma and quotes, which must come back unchanged.
  auto e1 = entry("2026-03-01T10:00:00+01:00", "2026-03-01T11:30:00+01:00", "Acme", {"urgent", "new-tag"},
                  "Příprava, \"q\"");
  e1.as_object()["billable"] = false;
  // The other four entries are: Newco with a skipped tag, a skipped project, Newco again with a
  // duplicated new tag, and an unmapped project with an empty description whose end has
  // milliseconds.
  array entries{e1, entry("2026-03-02T08:00:00Z", "2026-03-02T09:00:00Z", "Newco", {"skipme"}),
                entry("2026-03-03T08:00:00Z", "2026-03-03T09:00:00Z", "Dropped"),
                entry("2026-03-04T08:00:00Z", "2026-03-04T09:00:00Z", "Newco", {"new-tag", "new-tag"}),
                entry("2026-03-05T08:00:00Z", "2026-03-05T09:00:00.250Z", "Unmapped", {}, "")};
  // Acme is matched to the project ACME, Newco is created, and Dropped is skipped. Unmapped has no
  // mapping at all, and the result shows it is created as well.
  object projects{{"Acme", object{{"action", "match"}, {"matchedId", acme}}},
                  {"Newco", object{{"action", "create"}}},
                  {"Dropped", object{{"action", "skip"}}}};
  object tags{{"urgent", object{{"action", "match"}, {"matchedId", urgent}}},
              {"skipme", object{{"action", "skip"}}}};
  auto r = svc().request("POST", "/api/time-entries/import", body(entries, projects, tags), h);
  ASSERT_EQ(r.status, 200) << r.body;
  auto result = r.json();
  // All five entries are created, including the one whose project was skipped. new-tag appears in
  // three places but is reported once.
  EXPECT_EQ(result.at("created"), 5);
  EXPECT_EQ(result.at("newProjects"), (array{"Newco", "Unmapped"}));
  EXPECT_EQ(result.at("newTags"), (array{"new-tag"}));
  EXPECT_EQ(result.at("linksCreated"), 0);
  EXPECT_EQ(result.at("linksQueued"), 0);
  // The workspace ends with three projects (ACME, Newco, Unmapped) and two tags (urgent, new-tag).
  EXPECT_EQ(count("projects", a.personal_workspace), 3);
  EXPECT_EQ(count("tags", a.personal_workspace), 2);

  auto list = svc().request("GET", "/api/time-entries?limit=10", "", h).json();
  EXPECT_EQ(list.at("total"), 5);
  // The list is newest first, so rows[4] is the first entry of the import and rows[0] the last.
  auto rows = list.at("entries").as_array();  // newest first
  ASSERT_EQ(rows.size(), 5u);
  auto project_of = [](const value& e) {
    return e.at("project").is_null() ? std::string("-") : std::string(e.at("project").at("name").as_string());
  };
  auto tag_names = [](const value& e) {
    std::vector<std::string> out;
    for (const auto& t : e.at("timeEntryTags").as_array())
      out.emplace_back(t.at("tag").at("name").as_string());
    return out;
  };
  const auto& first = rows[4];
  EXPECT_EQ(first.at("description"), "Příprava, \"q\"");
  EXPECT_EQ(first.at("startTime"), "2026-03-01T09:00:00.000Z");
  EXPECT_EQ(first.at("endTime"), "2026-03-01T10:30:00.000Z");
  EXPECT_EQ(first.at("billable"), false);
  EXPECT_EQ(project_of(first), "ACME");
  // Both tags are on the first entry, expected in the order new-tag then urgent, which is not the
  // order the import gave them in.
  EXPECT_EQ(tag_names(first), (std::vector<std::string>{"new-tag", "urgent"}));
  EXPECT_EQ(project_of(rows[3]), "Newco");
  EXPECT_TRUE(tag_names(rows[3]).empty()) << "a skipped tag is left off";
  EXPECT_EQ(project_of(rows[2]), "-") << "a skipped project leaves the entry without one";
  EXPECT_EQ(project_of(rows[1]), "Newco");
  // The two Newco entries share one project id, so a created name is made only once per import.
  EXPECT_EQ(rows[1].at("project").at("id"), rows[3].at("project").at("id")) << "one project per new name";
  // The duplicated new-tag is on that entry once.
  EXPECT_EQ(tag_names(rows[1]), (std::vector<std::string>{"new-tag"}));
  EXPECT_EQ(project_of(rows[0]), "Unmapped");
  // The end's 250 milliseconds survive the import.
  EXPECT_EQ(rows[0].at("endTime"), "2026-03-05T09:00:00.250Z");
  // An import never leaves a running entry, so current answers the literal text null.
  EXPECT_EQ(svc().request("GET", "/api/time-entries/current", "", h).body, "null");
}

TEST_P(ImportApi, ARefusedEntryLeavesTheDatabaseUnchangedAndIsNamed) {
  auto a = sign_up(svc());
  auto other = sign_up(svc());
  auto foreign = make("/api/projects", "Theirs", other.auth());
  // Each case gives a replacement for the second entry, the exact message expected, and optional
  // project mappings.
  struct Case {
    const char* what;
    value second;
    std::string message;
    object projects = {};
  };
  auto with = [](value e, const char* key, value v) {
    e.as_object()[key] = std::move(v);
    return e;
  };
  // The base second entry is valid and names a new project and tag; each case breaks one field of
  // it.
  auto ok = entry("2026-03-02T08:00:00Z", "2026-03-02T09:00:00Z", "Fresh", {"fresh-tag"});
  // Entries are numbered from 1 in the messages, so the broken second entry is "Entry 2" in each
  // case.
  std::vector<Case> cases = {
      {"no end", with(ok, "endTime", nullptr),
       "Entry 2 has no end time; only finished entries can be imported."},
      {"empty end", with(ok, "endTime", ""),
       "Entry 2 has no end time; only finished entries can be imported."},
      {"end before start", with(ok, "endTime", "2026-03-02T07:00:00Z"),
       "Entry 2: the end must be after the start."},
      {"unreadable start", with(ok, "startTime", "2026-13-02 08:00"),
       "Entry 2: startTime is not an ISO 8601 date and time with a zone."},
      {"blank project", with(ok, "projectName", "   "), "Entry 2: projectName must not be empty."},
      {"blank tag", with(ok, "tagNames", array{"ok", " "}), "Entry 2: each tag name must not be empty."},
      {"long description", with(ok, "description", value(std::string(2001, 'x'))),
       "Entry 2: description must be at most 2000 characters."},
      {"links not a list", with(ok, "links", object{}), "Entry 2: links must be a list."},
      {"link without instance",
       with(ok, "links", array{object{{"integrationId", "redmine"}, {"externalIssueId", "1"}}}),
       "Entry 2: each link needs instanceId."},
      {"link without target", with(ok, "links", array{link("i-1", {{"externalIssueId", nullptr}})}),
       "Entry 2: externalIssueId is required."},
      {"link to a script",
       with(ok, "links", array{link("i-1", {{"externalIssueUrl", "javascript:alert(1)"}})}),
       "Entry 2: externalIssueUrl must be an http or https address."},
      {"link of another type", with(ok, "links", array{link("i-1", {{"linkType", "epic"}})}),
       "Entry 2: linkType must be \"issue\" or \"project\"."},
      {"long link title",
       with(ok, "links", array{link("i-1", {{"externalIssueTitle", std::string(2001, 't')}})}),
       "Entry 2: externalIssueTitle must be at most 2000 characters."},
      {"fractional activity", with(ok, "links", array{link("i-1", {{"activityId", 1.5}})}),
       "Entry 2: activityId must be a whole number."},
      {"two links to one instance",
       with(ok, "links", array{link("i-1"), link("i-1", {{"externalIssueId", "2"}})}),
       "Entry 2: it has two links to the integration i-1; an entry has one link per integration."},
      {"another workspace's project", ok,
       "Project mapping for \"Fresh\" names a project that is not in this workspace.",
       object{{"Fresh", object{{"action", "match"}, {"matchedId", foreign}}}}},
      {"unknown action", ok, "Project mapping for \"Fresh\" needs an action: create, skip or match.",
       object{{"Fresh", object{{"action", "merge"}}}}},
  };
  // Every case sends a valid first entry with a link, the broken second entry, and a valid third,
  // and expects a 400 with the exact message.
  for (const auto& c : cases) {
    auto first = entry("2026-03-01T08:00:00Z", "2026-03-01T09:00:00Z", "First", {"first-tag"});
    // The first entry also links to i-1, so the "two links" case fails only on the second entry's
    // own pair, never on links spread across entries.
    first.as_object()["links"] = array{link("i-1")};
    array entries{first, c.second, entry("2026-03-03T08:00:00Z", "2026-03-03T09:00:00Z")};
    auto r = svc().request("POST", "/api/time-entries/import", body(entries, c.projects), a.auth());
    EXPECT_EQ(r.status, 400) << c.what << ": " << r.body;
    EXPECT_EQ(std::string(r.json().at("statusMessage").as_string()), c.message) << c.what;
  }
  // After all the refusals the workspace has no entries, no projects and no tags, so the valid
  // first entry and its new "First" project and "first-tag" tag were never kept.
  EXPECT_EQ(count("time_entries", a.personal_workspace), 0);
  EXPECT_EQ(count("projects", a.personal_workspace), 0);
  EXPECT_EQ(count("tags", a.personal_workspace), 0);
}

TEST_P(ImportApi, ARefusalNamesTheRowOfTheFileWhenTheCallerGivesIt) {
  auto a = sign_up(svc());
  // row is an optional field of an entry, used only to name the entry in messages.
  auto with_row = [](value e, value row) {
    e.as_object()["row"] = std::move(row);
    return e;
  };
  struct Case {
    const char* what;
    value second;
    std::string message;
  };
  // The blank entry has a project name of only spaces; the open entry has a null end.
  auto blank = entry("2026-03-02T08:00:00Z", "2026-03-02T09:00:00Z", "   ");
  auto open = entry("2026-03-02T08:00:00Z", "2026-03-02T09:00:00Z");
  open.as_object()["endTime"] = nullptr;
  // A positive integer row replaces "Entry 2" with "Row N" in both kinds of message. A row of 0, a
  // row given as text, or no row at all fall back to the entry's position.
  for (const auto& c :
       std::vector<Case>{{"row given", with_row(blank, 14), "Row 14: projectName must not be empty."},
                         {"no end, row given", with_row(open, 9),
                          "Row 9 has no end time; only finished entries can be imported."},
                         {"row of no use", with_row(blank, 0), "Entry 2: projectName must not be empty."},
                         {"row as text", with_row(blank, "14"), "Entry 2: projectName must not be empty."},
                         {"no row", blank, "Entry 2: projectName must not be empty."}}) {
    // The first entry carries row 2 and is valid, so every refusal comes from the second entry.
    array entries{with_row(entry("2026-03-01T08:00:00Z", "2026-03-01T09:00:00Z"), 2), c.second};
    auto r = svc().request("POST", "/api/time-entries/import", body(entries), a.auth());
    EXPECT_EQ(r.status, 400) << c.what << ": " << r.body;
    EXPECT_EQ(std::string(r.json().at("statusMessage").as_string()), c.message) << c.what;
  }
  EXPECT_EQ(count("time_entries", a.personal_workspace), 0);
}

TEST_P(ImportApi, MembersMayMatchButNotCreateAndViewersCannotImport) {
  auto owner = sign_up(svc()), member = sign_up(svc()), viewer = sign_up(svc());
  auto w = team(owner, member, viewer);
  // The owner creates "Shared" in the team workspace, giving the member something to match.
  auto p = make("/api/projects", "Shared", owner.in(w));
  // The import names "shared" in lower case; the mapping below matches it by id.
  array entries{entry("2026-03-01T08:00:00Z", "2026-03-01T09:00:00Z", "shared")};
  object match{{"shared", object{{"action", "match"}, {"matchedId", p}}}};

  // A member whose import would create the project "Brand new" is refused with 403 and a message
  // naming the project.
  auto creates =
      svc().request("POST", "/api/time-entries/import",
                    body({entry("2026-03-01T08:00:00Z", "2026-03-01T09:00:00Z", "Brand new")}), member.in(w));
  EXPECT_EQ(creates.status, 403) << creates.body;
  EXPECT_EQ(
      creates.json().at("statusMessage"),
      "Only owners and admins can create projects. Map the project \"Brand new\" to an existing project "
      "or skip it.");
  // An entry with the new tag "t" needs a tag to be created, so it is refused too.
  auto tag = svc().request("POST", "/api/time-entries/import",
                           body({entry("2026-03-01T08:00:00Z", "2026-03-01T09:00:00Z", nullptr, {"t"})}),
                           member.in(w));
  EXPECT_EQ(tag.status, 403) << tag.body;
  // Neither refused import left any entry in the team workspace.
  EXPECT_EQ(count("time_entries", w), 0);

  // A viewer is refused even when every name is mapped to an existing project.
  EXPECT_EQ(svc().request("POST", "/api/time-entries/import", body(entries, match), viewer.in(w)).status,
            403);
  auto matched = svc().request("POST", "/api/time-entries/import", body(entries, match), member.in(w));
  ASSERT_EQ(matched.status, 200) << matched.body;
  EXPECT_EQ(matched.json().at("newProjects"), array{});
  // Filtering by memberId shows that the imported entry belongs to the member, not to the owner.
  auto mine = svc().request("GET", "/api/time-entries?memberId=" + member.id, "", member.in(w)).json();
  EXPECT_EQ(mine.at("total"), 1) << "members import into their own time";
  EXPECT_EQ(mine.at("entries").at(0).at("project").at("id"), value(p));

  // A name the workspace has (case aside) is that project: nothing is created, so a member may.
  auto same = svc().request("POST", "/api/time-entries/import", body(entries), member.in(w));
  ASSERT_EQ(same.status, 200) << same.body;
  EXPECT_EQ(same.json().at("newProjects"), array{});
  EXPECT_EQ(count("projects", w), 1);
}

// Two imports of one large file at once (larger than the ordinary body and value limits) both
// complete, and the running timer stays the only running entry.
TEST_P(ImportApi, TwoLargeImportsAtOnceBothComplete) {
  auto a = sign_up(svc());
  // A timer runs before the imports, so the test also checks that they neither stop it nor add a
  // second running entry.
  ASSERT_EQ(
      svc().request("POST", "/api/time-entries/start", value{{"description", "running"}}, a.auth()).status,
      200);
  // 13000 entries push the body past one million bytes, which the assertion below checks.
  constexpr int kEntries = 13000;
  array entries;
  for (int i = 0; i < kEntries; ++i) {
    // Starts are one hour apart from a fixed millisecond time, and each entry lasts 30 minutes, so
    // no two entries overlap.
    long long start = 1'700'000'000'000LL + i * 3'600'000LL;
    // Odd entries name project "P", and entries whose index is not divisible by three carry tag
    // "t".
    entries.push_back(entry(format_iso8601(start), format_iso8601(start + 1'800'000),
                            i % 2 ? value("P") : value(nullptr), i % 3 ? array{"t"} : array{}));
  }
  std::string text = boost::json::serialize(body(entries));
  ASSERT_GT(text.size(), 1'000'000u);
  Reply replies[2];
  // The same text is imported on a second thread and on this one at once.
  std::thread other([&] { replies[1] = svc().request("POST", "/api/time-entries/import", text, a.auth()); });
  replies[0] = svc().request("POST", "/api/time-entries/import", text, a.auth());
  other.join();
  for (const auto& r : replies) {
    ASSERT_EQ(r.status, 200) << r.body.substr(0, 300);
    EXPECT_EQ(r.json().at("created"), kEntries);
  }
  // Both imports are kept in full: 2 × 13000 entries plus the running timer.
  EXPECT_EQ(count("time_entries", a.personal_workspace), 2 * kEntries + 1);
  auto current = svc().request("GET", "/api/time-entries/current", "", a.auth()).json();
  EXPECT_EQ(current.at("description"), "running");
  // The count is read directly from the database, so an extra open entry cannot hide behind what
  // the current route returns.
  svc().db().read([&](soci::session& s) {
    long long running = 0;
    s << "SELECT COUNT(*) FROM time_entries WHERE user_id = :u AND end_ms IS NULL", soci::into(running),
        soci::use(a.id);
    EXPECT_EQ(running, 1);
  });
}

INSTANTIATE_TEST_SUITE_P(Backends, ImportApi, ::testing::ValuesIn(backends()));

}  // namespace
}  // namespace chronavel::testing
