// Projects and tags of a workspace over real HTTP.
#include <algorithm>
#include <thread>

#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "test_support.hpp"

namespace chronavel::testing {
namespace {

using boost::json::value;

// Needs no helpers of its own; it exists so the tests can be parameterised over backends.
class CatalogApi : public BackendTest {};

// Keeps the server's order, so comparisons also check sorting.
std::vector<std::string> names(const Reply& r) {
  std::vector<std::string> out;
  auto list = r.json();
  for (const auto& p : list.as_array()) out.emplace_back(p.at("name").as_string());
  return out;
}

TEST_P(CatalogApi, ProjectsLifecycle) {
  auto a = sign_up(svc());
  // Sets the workspace currency first, so the bare project below must inherit EUR.
  svc().request("PUT", "/api/workspaces/" + a.personal_workspace, value{{"currency", "EUR"}}, a.auth());

  auto bare = svc().request("POST", "/api/projects", value{{"name", "zeta"}}, a.auth());
  ASSERT_EQ(bare.status, 201) << bare.body;
  EXPECT_EQ(bare.json().at("currency"), "EUR") << "currency defaults to the workspace's";
  EXPECT_EQ(bare.json().at("color"), "#10b981");
  EXPECT_EQ(bare.json().at("description"), nullptr);
  EXPECT_EQ(bare.json().at("archived"), false);

  // The name keeps its surrounding spaces; projects are not trimmed on create.
  auto full = svc().request(
      "POST", "/api/projects",
      value{{"name", "  Alpha "}, {"color", "#ABCDEF"}, {"description", "d"}, {"currency", "USD"}}, a.auth());
  ASSERT_EQ(full.status, 201);
  EXPECT_EQ(full.json().at("name"), "  Alpha ") << "stored as sent";
  EXPECT_EQ(full.json().at("color"), "#ABCDEF");
  std::string id(full.json().at("id").as_string());
  svc().request("POST", "/api/projects", value{{"name", "beta"}}, a.auth());

  // "  Alpha " leads the list, followed by "beta" and "zeta".
  EXPECT_EQ(names(svc().request("GET", "/api/projects", "", a.auth())),
            (std::vector<std::string>{"  Alpha ", "beta", "zeta"}));

  // Each body is refused: a blank name, a three-digit colour, a colour without '#', a lower-case
  // currency, a name that is a number and a description that is a number.
  for (const auto& body :
       {value{{"name", "   "}}, value{{"color", "#abc"}, {"name", "x"}},
        value{{"color", "10b981"}, {"name", "x"}}, value{{"name", "x"}, {"currency", "eur"}},
        value{{"name", 5}}, value{{"name", "x"}, {"description", 3}}}) {
    auto r = svc().request("POST", "/api/projects", body, a.auth());
    EXPECT_EQ(r.status, 400) << boost::json::serialize(body) << " -> " << r.body;
  }

  // An explicit null clears the description, while a name that is not sent stays.
  auto u = svc().request("PUT", "/api/projects/" + id, value{{"description", nullptr}, {"color", "#000000"}},
                         a.auth());
  ASSERT_EQ(u.status, 200);
  EXPECT_EQ(u.json().at("name"), "  Alpha ");
  EXPECT_EQ(u.json().at("description"), nullptr);
  EXPECT_EQ(svc().request("GET", "/api/projects/" + id, "", a.auth()).json().at("color"), "#000000");

  auto other = sign_up(svc());
  // Another account's project is reported as not found, for reads and deletes alike.
  EXPECT_EQ(svc().request("GET", "/api/projects/" + id, "", other.auth()).status, 404)
      << "a project of another workspace is not found";
  EXPECT_EQ(svc().request("DELETE", "/api/projects/" + id, "", other.auth()).status, 404);
  EXPECT_EQ(svc().request("DELETE", "/api/projects/" + id, "", a.auth()).status, 200);
  EXPECT_EQ(svc().request("GET", "/api/projects/" + id, "", a.auth()).status, 404);
}

TEST_P(CatalogApi, TagsLifecycle) {
  auto a = sign_up(svc());
  auto first = svc().request("POST", "/api/tags", value{{"name", "Urgent"}}, a.auth());
  ASSERT_EQ(first.status, 201);
  EXPECT_EQ(first.json().at("color"), "#10b981");
  auto second = svc().request("POST", "/api/tags", value{{"name", "billing"}}, a.auth());
  // Colours are handed out in a fixed order: the second tag gets the next colour after the first.
  EXPECT_EQ(second.json().at("color"), "#3b82f6") << "colours go round the palette";
  EXPECT_TRUE(parse_iso8601(std::string(second.json().at("createdAt").as_string())).has_value());
  // "billing" comes before "Urgent"; in plain byte order "Urgent" would come first, so tags are
  // sorted ignoring case.
  EXPECT_EQ(names(svc().request("GET", "/api/tags", "", a.auth())),
            (std::vector<std::string>{"billing", "Urgent"}));
  std::string id(first.json().at("id").as_string());
  auto u = svc().request("PUT", "/api/tags/" + id, value{{"name", "Later"}, {"color", "#6366f1"}}, a.auth());
  ASSERT_EQ(u.status, 200);
  EXPECT_EQ(u.json().at("name"), "Later");
  // An empty name is refused on update as well as on create.
  EXPECT_EQ(svc().request("PUT", "/api/tags/" + id, value{{"name", ""}}, a.auth()).status, 400);
  EXPECT_EQ(svc().request("GET", "/api/tags/nope", "", a.auth()).status, 404);
}

// Entries keep their data when their project goes, and lose a deleted tag.
TEST_P(CatalogApi, DeletingProjectsAndTagsKeepsEntries) {
  auto a = sign_up(svc());
  std::string project(
      svc().request("POST", "/api/projects", value{{"name", "P"}}, a.auth()).json().at("id").as_string());
  std::string tag(
      svc().request("POST", "/api/tags", value{{"name", "T"}}, a.auth()).json().at("id").as_string());
  Millis now = now_ms();
  // Inserted directly into the store, linked to both the project and the tag, with start equal to
  // end.
  std::string entry =
      insert_entry(svc(), {a.personal_workspace, a.id, project, {tag}, now, now, true, "work"});
  ASSERT_EQ(svc().request("DELETE", "/api/projects/" + project, "", a.auth()).status, 200);
  ASSERT_EQ(svc().request("DELETE", "/api/tags/" + tag, "", a.auth()).status, 200);
  svc().db().read([&](soci::session& s) {
    std::string description, project_id;
    soci::indicator project_ind = soci::i_ok;
    // The indicator shows whether project_id is SQL NULL, which a plain string into() cannot tell
    // apart from empty.
    s << "SELECT description, project_id FROM time_entries WHERE id = :id", soci::into(description),
        soci::into(project_id, project_ind), soci::use(entry);
    EXPECT_TRUE(s.got_data());
    EXPECT_EQ(description, "work");
    EXPECT_EQ(project_ind, soci::i_null);
    // Set to -1 so that a query which fills nothing cannot pass as zero links.
    int links = -1;
    s << "SELECT COUNT(*) FROM time_entry_tags WHERE time_entry_id = :id", soci::into(links),
        soci::use(entry);
    EXPECT_EQ(links, 0);
  });
}

// Two records of one kind cannot share a name in a workspace (case and surrounding spaces aside),
// whoever asks first; records named alike before stay usable, and an import uses them.
TEST_P(CatalogApi, NamesAreOnePerWorkspace) {
  auto a = sign_up(svc());
  auto b = sign_up(svc());
  auto post = [&](const std::string& path, const std::string& name, const Account& who) {
    // Every post carries a fresh slug, so for workspaces only the name can clash.
    return svc().request("POST", path, value{{"name", name}, {"slug", "s-" + crypto::uuid_v4().substr(0, 8)}},
                         who.auth());
  };
  ASSERT_EQ(post("/api/projects", "Acme Website", a).status, 201);
  ASSERT_EQ(post("/api/tags", "design", a).status, 201);
  ASSERT_EQ(post("/api/workspaces", "Team A", a).status, 201);
  struct Case {
    const char *path, *name, *message;
  };
  // Names are compared after trimming and ignoring case; the message quotes the stored name as
  // first written.
  for (const auto& c : std::vector<Case>{
           {"/api/projects", "Acme Website", "A project named \"Acme Website\" already exists."},
           {"/api/projects", "  acme WEBSITE ", "A project named \"Acme Website\" already exists."},
           {"/api/tags", "Design", "A tag named \"design\" already exists."},
           {"/api/tags", "\tDESIGN", "A tag named \"design\" already exists."},
           {"/api/workspaces", " team a", "A workspace named \"Team A\" already exists."},
       }) {
    auto r = post(c.path, c.name, a);
    EXPECT_EQ(r.status, 409) << c.path << " " << c.name << " -> " << r.body;
    if (r.status == 409) {
      EXPECT_EQ(r.json().at("statusMessage"), c.message);
    }
  }
  // path[5] is the first character after "/api/": 'p' for projects, 't' for tags, anything else
  // for workspaces.
  for (const char* path : {"/api/projects", "/api/tags", "/api/workspaces"})
    EXPECT_EQ(post(path,
                   path[5] == 'p'   ? "Acme Website"
                   : path[5] == 't' ? "design"
                                    : "Team A",
                   b)
                  .status,
              201)
        << path << ": another person's workspaces do not count";

  // Renaming onto another record's name is refused; a record may change the case of its own.
  auto other = post("/api/projects", "Other", a).json();
  std::string other_id(other.at("id").as_string());
  // Renaming to another project's name in a different case is a clash (409), but changing the case
  // of its own name is allowed.
  EXPECT_EQ(
      svc().request("PUT", "/api/projects/" + other_id, value{{"name", "ACME website"}}, a.auth()).status,
      409);
  EXPECT_EQ(svc().request("PUT", "/api/projects/" + other_id, value{{"name", "OTHER"}}, a.auth()).status,
            200);
  std::string tag_id(post("/api/tags", "later", a).json().at("id").as_string());
  EXPECT_EQ(svc().request("PUT", "/api/tags/" + tag_id, value{{"name", "Design"}}, a.auth()).status, 409);

  // A duplicate stored before the rule stays, can still be edited, and an import maps onto the
  // oldest of the name instead of making a third.
  std::string old_copy = crypto::uuid_v4();
  // Writes a second "Design" tag straight into the table, past the name check, with a creation
  // time one second later than now, so the older "design" stays the oldest.
  svc().db().write([&](soci::session& s) {
    long long later = now_ms() + 1000;
    s << "INSERT INTO tags (id, workspace_id, name, color, created_at, updated_at) VALUES (:id, :w, "
         "'Design', "
         "'#000000', :c, :u)",
        soci::use(old_copy), soci::use(a.personal_workspace), soci::use(later), soci::use(later);
  });
  EXPECT_EQ(svc().request("PUT", "/api/tags/" + old_copy, value{{"color", "#111111"}}, a.auth()).status, 200);
  // The import matches "acme website " to the existing project and "DESIGN" to the oldest tag, and
  // "new" and "New" become a single new tag.
  auto imported = svc().request(
      "POST", "/api/time-entries/import",
      value{{"entries", boost::json::array{value{{"description", "w"},
                                                 {"startTime", "2026-01-05T09:00:00Z"},
                                                 {"endTime", "2026-01-05T10:00:00Z"},
                                                 {"projectName", "acme website "},
                                                 {"tagNames", boost::json::array{"DESIGN", "new", "New"}}}}}},
      a.auth());
  ASSERT_EQ(imported.status, 200) << imported.body;
  auto tags = names(svc().request("GET", "/api/tags", "", a.auth()));
  // No third design tag and one "new" tag; the projects list gains nothing.
  EXPECT_EQ(tags, (std::vector<std::string>{"design", "Design", "later", "new"}));
  EXPECT_EQ(names(svc().request("GET", "/api/projects", "", a.auth())),
            (std::vector<std::string>{"Acme Website", "OTHER"}));

  // Creates of one name at the same moment: exactly one wins.
  std::vector<int> statuses(6);
  std::vector<std::thread> racers;
  for (size_t i = 0; i < statuses.size(); ++i)
    racers.emplace_back([&, i] { statuses[i] = post("/api/tags", i % 2 ? "Racing" : "racing ", a).status; });
  for (auto& t : racers) t.join();
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 201), 1);
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 409), 5);
}

INSTANTIATE_TEST_SUITE_P(Backends, CatalogApi, ::testing::ValuesIn(backends()));

}  // namespace
}  // namespace chronavel::testing
