// Operator commands on the data: backup and restore of SQLite, export and deletion of one account.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include <sys/wait.h>

#include "core/crypto.hpp"
#include "db/database.hpp"
#include "operations/backup.hpp"
#include "operations/sqlite_file.hpp"
#include "operations/user_data.hpp"
#include "test_support.hpp"

namespace chronavel::testing {
namespace {

namespace fs = std::filesystem;
using boost::json::value;

std::string create_entry(const TestService& svc, const Account& a, const std::string& description,
                         const std::string& workspace = {}) {
  auto r = svc.request("POST", "/api/time-entries",
                       value{{"description", description},
                             {"startTime", "2026-03-02T09:00:00.000Z"},
                             {"endTime", "2026-03-02T10:00:00.000Z"}},
                       workspace.empty() ? a.auth() : a.in(workspace));
  EXPECT_EQ(r.status, 201) << r.body;
  return r.status == 201 ? std::string(r.json().at("id").as_string()) : "";
}

std::vector<std::string> descriptions(const TestService& svc, const Account& a) {
  auto r = svc.request("GET", "/api/time-entries?limit=100", "", a.auth());
  std::vector<std::string> out;
  if (r.status != 200) return out;
  auto list = r.json();
  for (const auto& e : list.at("entries").as_array()) out.emplace_back(e.at("description").as_string());
  std::sort(out.begin(), out.end());
  return out;
}

fs::path scratch() {
  auto dir = fs::temp_directory_path() / ("chronavel-ops-" + crypto::uuid_v4());
  fs::create_directories(dir);
  return dir;
}

// The operator commands of the binary itself: the service's options may come before or after the
// command, as people type them ("user set-admin EMAIL --data-dir DIR").
TEST(Operations, OptionsAreAcceptedBeforeAndAfterTheCommand) {
  auto server = fs::read_symlink("/proc/self/exe").parent_path() / "chronavel-server";
  if (!fs::exists(server)) GTEST_SKIP() << "chronavel-server is not built next to the tests";
  auto dir = scratch();
  Config config;
  config.database_url = (dir / "chronavel.db").string();  // where --data-dir DIR puts it
  Account a;
  {
    TestService svc("sqlite", config);
    a = sign_up(svc, "Operator");
  }
  auto run = [&](const std::string& args) {
    std::string cmd = server.string() + " " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[512];
    while (p && std::fgets(buf, sizeof buf, p)) out += buf;
    int status = p ? pclose(p) : -1;
    return std::pair{WEXITSTATUS(status), out};
  };
  auto is_admin = [&] {
    db::Database db(config.database_url, 1);
    int flag = -1;
    db.read([&](soci::session& s) {
      s << "SELECT is_admin FROM users WHERE id = :id", soci::into(flag), soci::use(a.id);
    });
    return flag;
  };
  const std::string d = "--data-dir " + dir.string();
  for (const auto& [args, admin] : std::vector<std::pair<std::string, int>>{
           {"user set-admin " + a.email + " " + d, 1},
           {"user unset-admin " + a.email + " " + d, 0},
           {d + " user set-admin " + a.email, 1},
           {"user " + d + " unset-admin " + a.email, 0},
           {"user set-admin " + d + " " + a.email, 1},
       }) {
    auto [code, out] = run(args);
    EXPECT_EQ(code, 0) << args << "\n" << out;
    EXPECT_EQ(is_admin(), admin) << args;
  }
  // The other commands take options after them too.
  auto [code, out] = run("export-user " + a.email + " " + d);
  EXPECT_EQ(code, 0) << out;
  EXPECT_NE(out.find(a.email), std::string::npos) << out;
  auto copy = (dir / "copy.db").string();
  std::tie(code, out) = run("backup " + copy + " " + d);
  EXPECT_EQ(code, 0) << out;
  EXPECT_TRUE(fs::exists(copy));
  // An option nobody knows is still refused.
  std::tie(code, out) = run("user set-admin " + a.email + " --no-such-option " + d);
  EXPECT_NE(code, 0);
  fs::remove_all(dir);
}

TEST(Operations, BackupWhileWritingThenRestoreAfterStop) {
  auto dir = scratch();
  auto db_path = (dir / "live.db").string();
  auto backup_path = (dir / "copy.db").string();
  Config config;
  config.database_url = db_path;
  Account a;
  {
    TestService svc("sqlite", config);
    a = sign_up(svc, "Backed Up");
    create_entry(svc, a, "before the backup");
    // Writes keep coming while the copy is taken; the copy is one snapshot and intact.
    std::atomic<bool> done{false};
    std::thread writer([&] {
      for (int i = 0; i < 200 && !done; ++i) create_entry(svc, a, "during " + std::to_string(i));
    });
    operations::backup_sqlite(db_path, backup_path);
    done = true;
    writer.join();
    create_entry(svc, a, "after the backup");

    // A running service holds its database: a restore is refused and changes nothing.
    operations::DatabaseHold running(db_path, operations::DatabaseHold::Mode::shared);
    try {
      operations::restore_sqlite(db_path, backup_path);
      ADD_FAILURE() << "restore ran beside a service";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("stop it first"), std::string::npos) << e.what();
    }
    EXPECT_EQ(descriptions(svc, a).front(), "after the backup");
  }
  EXPECT_FALSE(fs::exists(backup_path + ".partial"));

  operations::restore_sqlite(db_path, backup_path);
  TestService restored("sqlite", config);
  auto seen = descriptions(restored, a);  // the session was backed up too
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "before the backup"), 1);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "after the backup"), 0);
  fs::remove_all(dir);
}

TEST(Operations, RestoreRefusesFilesThatAreNotOurs) {
  auto dir = scratch();
  auto db_path = (dir / "live.db").string();
  { std::ofstream(dir / "notes.db") << "not a database at all, just words"; }
  {
    Config config;
    config.database_url = (dir / "other.db").string();
    TestService other("sqlite", config);  // an intact database of ours, to prove the check reads content
  }
  for (const auto& [file, says] : {std::pair{"notes.db", "not an intact SQLite database"},
                                   std::pair{"missing.db", "there is no file"}}) {
    try {
      operations::restore_sqlite(db_path, (dir / file).string());
      ADD_FAILURE() << file << " was restored";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(says), std::string::npos) << e.what();
    }
  }
  EXPECT_FALSE(fs::exists(db_path)) << "a refused restore writes nothing";
  EXPECT_NO_THROW(operations::restore_sqlite(db_path, (dir / "other.db").string()));
  fs::remove_all(dir);
}

class UserData : public BackendTest {};

TEST_P(UserData, ExportHoldsTheAccountsDataAndNoSecrets) {
  auto a = sign_up(svc(), "Exported Person");
  auto p =
      svc().request("POST", "/api/projects", value{{"name", "Client A"}, {"color", "#22c55e"}}, a.auth());
  ASSERT_EQ(p.status, 201) << p.body;
  auto t = svc().request("POST", "/api/tags", value{{"name", "Design"}}, a.auth());
  ASSERT_EQ(t.status, 201) << t.body;
  auto e = svc().request("POST", "/api/time-entries",
                         value{{"description", "Sketches"},
                               {"projectId", p.json().at("id")},
                               {"tagIds", boost::json::array{t.json().at("id")}},
                               {"startTime", "2026-03-02T09:00:00.000Z"},
                               {"endTime", "2026-03-02T10:30:00.000Z"}},
                         a.auth());
  ASSERT_EQ(e.status, 201) << e.body;

  auto out = operations::export_user(svc().db(), a.email);
  auto text = boost::json::serialize(out);
  EXPECT_EQ(out.at("user").at("email"), a.email.c_str());
  EXPECT_EQ(out.at("user").at("name"), "Exported Person");
  EXPECT_EQ(text.find("Hash"), std::string::npos) << "no password or token hashes: " << text;
  ASSERT_EQ(out.at("timeEntries").as_array().size(), 1u);
  const auto& entry = out.at("timeEntries").at(0);
  EXPECT_EQ(entry.at("description"), "Sketches");
  EXPECT_EQ(entry.at("startAt"), "2026-03-02T09:00:00.000Z");
  EXPECT_EQ(entry.at("endAt"), "2026-03-02T10:30:00.000Z");
  EXPECT_EQ(entry.at("tagIds").as_array().size(), 1u);
  // Yes/no columns are JSON booleans, not the 0 and 1 they are stored as.
  EXPECT_EQ(out.at("user").at("isAdmin"), false);
  EXPECT_TRUE(entry.at("billable").is_bool()) << entry;
  EXPECT_EQ(out.at("ownedWorkspaces").at(0).at("personal"), true);
  EXPECT_EQ(out.at("ownedWorkspaces").at(0).at("projects").at(0).at("archived"), false);
  ASSERT_EQ(out.at("ownedWorkspaces").as_array().size(), 1u);
  EXPECT_EQ(out.at("ownedWorkspaces").at(0).at("projects").at(0).at("name"), "Client A");
  EXPECT_EQ(out.at("ownedWorkspaces").at(0).at("tags").at(0).at("name"), "Design");
  EXPECT_THROW(operations::export_user(svc().db(), unique_email("nobody")), std::runtime_error);
}

TEST_P(UserData, DeleteRemovesOnlyWhatTheAccountAloneOwns) {
  auto leaving = sign_up(svc(), "Leaving");
  auto staying = sign_up(svc(), "Staying");
  auto team = svc().request("POST", "/api/workspaces",
                            value{{"name", "Shared"}, {"slug", "shared-" + crypto::uuid_v4().substr(0, 8)}},
                            leaving.auth());
  ASSERT_EQ(team.status, 201) << team.body;
  std::string team_id(team.json().at("id").as_string());
  add_member(svc(), team_id, staying.id, "member");
  create_entry(svc(), leaving, "mine, personal");
  create_entry(svc(), leaving, "mine, in the team", team_id);
  create_entry(svc(), staying, "theirs, in the team", team_id);

  // The only owner of a workspace others work in: refused, nothing changed.
  EXPECT_THROW(operations::delete_user(svc().db(), leaving.email), std::runtime_error);
  EXPECT_EQ(svc().request("GET", "/api/auth/me", "", leaving.auth()).status, 200);

  svc().db().write([&](soci::session& s) {
    s << "UPDATE workspace_members SET role = 'owner' WHERE workspace_id = :w AND user_id = :u",
        soci::use(team_id), soci::use(staying.id);
  });
  // The team's entry list is counted before, so a stale cached count would show.
  auto before = svc().request("GET", "/api/time-entries", "", staying.in(team_id));
  ASSERT_EQ(before.json().at("total"), 2);

  auto deleted = operations::delete_user(svc().db(), leaving.email);
  EXPECT_EQ(deleted.workspaces_deleted, 1) << "the personal workspace";
  EXPECT_EQ(deleted.entries_deleted, 2);
  int sessions_left = -1;
  svc().db().read([&](soci::session& s) {
    s << "SELECT COUNT(*) FROM sessions WHERE user_id = :u", soci::into(sessions_left), soci::use(leaving.id);
  });
  EXPECT_EQ(sessions_left, 0)
      << "signed out everywhere (a service forgets its cached sign-ins within seconds)";
  auto theirs = svc().request("GET", "/api/time-entries", "", staying.in(team_id));
  ASSERT_EQ(theirs.status, 200) << theirs.body;
  EXPECT_EQ(theirs.json().at("total"), 1);
  EXPECT_EQ(theirs.json().at("entries").at(0).at("description"), "theirs, in the team");
  auto after = svc().request("GET", "/api/time-entries?memberId=" + leaving.id, "", staying.in(team_id));
  EXPECT_EQ(after.status, 400) << "no longer a member: " << after.body;
  EXPECT_EQ(svc().request("GET", "/api/workspaces", "", staying.auth()).json().as_array().size(), 2u)
      << "the team workspace stays with its new owner";
  int personal_left = -1;
  svc().db().read([&](soci::session& s) {
    s << "SELECT COUNT(*) FROM workspaces WHERE id = :w", soci::into(personal_left),
        soci::use(leaving.personal_workspace);
  });
  EXPECT_EQ(personal_left, 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, UserData, ::testing::ValuesIn(backends()));

}  // namespace
}  // namespace chronavel::testing
