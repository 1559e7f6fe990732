// Workspaces, roles and feature flags over real HTTP.
#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "db/migrations.hpp"
#include "test_support.hpp"

namespace chronavel::testing {
namespace {

using boost::json::value;

class WorkspaceApi : public BackendTest {
 protected:
  std::string create_team(const Account& owner, const std::string& slug) {
    auto r = svc().request("POST", "/api/workspaces", value{{"name", " Team " + slug + " "}, {"slug", slug}},
                           owner.auth());
    EXPECT_EQ(r.status, 201) << r.body;
    return std::string(r.json().at("id").as_string());
  }

  // Calls the free testing::add_member with the account's id. The qualification is needed because,
  // inside the class, the unqualified name would find this member function first and hide the free
  // one.
  void add_member(const std::string& workspace_id, const Account& who, const std::string& role) {
    testing::add_member(svc(), workspace_id, who.id, role);
  }
};

// Appends the first 8 characters of a fresh UUID v4 to the hint, giving "acme-" followed by 8
// characters, so slugs from different tests and backends do not collide in the shared database.
std::string slug(const std::string& hint) {
  return hint + "-" + crypto::uuid_v4().substr(0, 8);
}

TEST_P(WorkspaceApi, CreateUpdateDeleteAsOwner) {
  auto a = sign_up(svc());
  auto s = slug("acme");
  auto r = svc().request("POST", "/api/workspaces",
                         value{{"name", "  Acme  "}, {"slug", s}, {"description", "Client work"}}, a.auth());
  ASSERT_EQ(r.status, 201) << r.body;
  auto w = r.json();
  // Creation trims the surrounding spaces from the name, so "  Acme  " comes back as "Acme".
  EXPECT_EQ(w.at("name"), "Acme");
  EXPECT_EQ(w.at("personal"), false);
  EXPECT_EQ(w.at("role"), "owner");
  EXPECT_EQ(w.at("memberCount"), 1);
  std::string id(w.at("id").as_string());

  // A second workspace with the same slug is refused as a conflict, even though its name differs.
  EXPECT_EQ(svc().request("POST", "/api/workspaces", value{{"name", "Copy"}, {"slug", s}}, a.auth()).status,
            409);
  // Each of these is rejected: an upper-case letter, the empty string, a space and a non-ASCII
  // letter. The slug is streamed into the failure message to show which one slipped through.
  for (const char* bad : {"Has Caps", "", "spa ce", "ümlaut"})
    EXPECT_EQ(svc().request("POST", "/api/workspaces", value{{"name", "X"}, {"slug", bad}}, a.auth()).status,
              400)
        << bad;
  EXPECT_EQ(svc().request("POST", "/api/workspaces", value{{"name", "X"}, {"slug", "---"}}, a.auth()).status,
            201)
      << "hyphens alone pass the slug rule";

  // Sending null for the description clears it, while keys left out of the body are not part of
  // this check.
  auto u =
      svc().request("PUT", "/api/workspaces/" + id,
                    value{{"name", "Acme Ltd "}, {"description", nullptr}, {"currency", "EUR"}}, a.auth());
  ASSERT_EQ(u.status, 200) << u.body;
  EXPECT_EQ(u.json().at("name"), "Acme Ltd ") << "updates keep the name as sent";
  EXPECT_EQ(u.json().at("description"), nullptr);
  EXPECT_EQ(u.json().at("currency"), "EUR");
  // The currency must be a code such as "EUR", so a spelled-out word gives 400.
  EXPECT_EQ(svc().request("PUT", "/api/workspaces/" + id, value{{"currency", "euro"}}, a.auth()).status, 400);

  // The personal workspace comes with every signed-up account and is refused with a fixed message;
  // the team is deleted and then reads as 404.
  auto personal = svc().request("DELETE", "/api/workspaces/" + a.personal_workspace, "", a.auth());
  EXPECT_EQ(personal.status, 400);
  EXPECT_EQ(personal.json().at("statusMessage"), "A personal workspace cannot be deleted.");
  EXPECT_EQ(svc().request("DELETE", "/api/workspaces/" + id, "", a.auth()).status, 200);
  EXPECT_EQ(svc().request("GET", "/api/workspaces/" + id, "", a.auth()).status, 404);
}

TEST_P(WorkspaceApi, RolesDecideWhoMayDoWhat) {
  auto owner = sign_up(svc());
  auto team = create_team(owner, slug("roles"));
  // Each role gets its own account, and the owner is added after the loop so the loop only adds
  // real members.
  std::map<std::string, Account> by_role;
  for (const char* role : {"admin", "member", "viewer"}) {
    by_role[role] = sign_up(svc());
    add_member(team, by_role[role], role);
  }
  by_role["owner"] = owner;
  auto outsider = sign_up(svc());

  struct Case {
    std::string role;
    int create_project, update_workspace, delete_workspace, list_projects;
  };
  // Columns give the expected status for creating a project, updating the workspace, deleting it
  // and listing projects. The owner has no row because a successful delete inside the loop would
  // remove the team before the later roles are checked. The owner's delete is tested last instead.
  const std::vector<Case> cases = {
      {"viewer", 403, 403, 403, 200},
      {"member", 403, 403, 403, 200},
      {"admin", 201, 200, 403, 200},
  };
  for (const auto& c : cases) {
    const auto& who = by_role[c.role];
    // Project routes reach the team through who.in(team), while workspace routes carry the id in
    // the path and need only who.auth().
    EXPECT_EQ(svc().request("POST", "/api/projects", value{{"name", "P " + c.role}}, who.in(team)).status,
              c.create_project)
        << c.role;
    EXPECT_EQ(
        svc().request("PUT", "/api/workspaces/" + team, value{{"description", c.role}}, who.auth()).status,
        c.update_workspace)
        << c.role;
    EXPECT_EQ(svc().request("DELETE", "/api/workspaces/" + team, "", who.auth()).status, c.delete_workspace)
        << c.role;
    EXPECT_EQ(svc().request("GET", "/api/projects", "", who.in(team)).status, c.list_projects) << c.role;
  }
  // The viewer sees its personal workspace and the team, with the team second. The count of 4 is
  // the owner plus the admin, member and viewer added above; the outsider never joined.
  auto list = svc().request("GET", "/api/workspaces", "", by_role["viewer"].auth()).json().as_array();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].at("role"), "viewer");
  EXPECT_EQ(list[1].at("memberCount"), 4);

  // A non-member gets 403 for an existing workspace, but 404 for an id that does not exist.
  auto foreign = svc().request("GET", "/api/projects", "", outsider.in(team));
  EXPECT_EQ(foreign.status, 403);
  EXPECT_EQ(svc().request("GET", "/api/projects", "", outsider.in("no-such-workspace")).status, 404);
  EXPECT_EQ(svc().request("PUT", "/api/workspaces/" + team, value{{"name", "Mine"}}, outsider.auth()).status,
            403);
  EXPECT_EQ(svc().request("DELETE", "/api/workspaces/" + team, "", owner.auth()).status, 200);
}

TEST_P(WorkspaceApi, FeatureFlagsFollowRolloutAndOverrides) {
  auto a = sign_up(svc());
  auto team = create_team(a, slug("flags"));
  // Returns the key-to-boolean map of flags as `a` sees them in workspace `ws`.
  auto flags = [&](const std::string& ws) {
    return svc().request("GET", "/api/feature-flags", "", a.in(ws)).json();
  };
  // Writes the bug-report flag straight into the database, bypassing any API, so the next flags()
  // call reflects it.
  auto set_flag = [&](int enabled, int rollout) {
    svc().db().write([&](soci::session& s) {
      s << "UPDATE feature_flags SET enabled = :e, rollout_percentage = :r WHERE flag_key = 'bug-report'",
          soci::use(enabled), soci::use(rollout);
    });
  };
  // `column` is spliced into the SQL text because a column name cannot be a bound parameter. Only
  // "workspace_id" and "user_id" are passed. The flag id comes from the SELECT on flag_key, so no
  // row is inserted if bug-report is missing.
  auto add_override = [&](const char* column, const std::string& target, int enabled) {
    svc().db().write([&](soci::session& s) {
      std::string id = crypto::uuid_v4();
      long long now = now_ms();
      s << std::string("INSERT INTO feature_flag_overrides (id, flag_id, ") + column +
               ", enabled, created_at) SELECT :id, id, :t, :e, :c FROM feature_flags WHERE flag_key = "
               "'bug-report'",
          soci::use(id), soci::use(target), soci::use(enabled), soci::use(now);
    });
  };
  // Seeds an enabled, fully rolled-out flag that the service does not know. ON CONFLICT DO NOTHING
  // lets every backend run reuse the row without a unique-key error.
  svc().db().write([&](soci::session& s) {
    std::string id = crypto::uuid_v4();
    s << "INSERT INTO feature_flags (id, flag_key, enabled, rollout_percentage, created_at, updated_at) "
         "VALUES (:id, 'not-in-registry', 1, 100, 0, 0) ON CONFLICT (flag_key) DO NOTHING",
        soci::use(id);
  });

  auto initial = flags(a.personal_workspace);
  // The response holds only bug-report, which starts disabled; the seeded key must not show up.
  EXPECT_EQ(initial, (value{{"bug-report", false}})) << "unknown keys are absent";
  // With the flag enabled, a rollout of 100 turns it on for everyone and a rollout of 0 turns it
  // off.
  set_flag(1, 100);
  EXPECT_EQ(flags(a.personal_workspace).at("bug-report"), true);
  set_flag(1, 0);
  EXPECT_EQ(flags(a.personal_workspace).at("bug-report"), false);

  add_override("workspace_id", team, 1);
  EXPECT_EQ(flags(team).at("bug-report"), true) << "workspace override beats rollout";
  EXPECT_EQ(flags(a.personal_workspace).at("bug-report"), false) << "only in that workspace";
  // The team now has a workspace override of 1 and a user override of 0; the user one wins.
  add_override("user_id", a.id, 0);
  EXPECT_EQ(flags(team).at("bug-report"), false) << "user override beats workspace override";
  // Leaves bug-report disabled with no overrides, the state the first check in this test expects
  // on the next run.
  set_flag(0, 100);
  svc().db().write([&](soci::session& s) { s << "DELETE FROM feature_flag_overrides"; });
}

TEST_P(WorkspaceApi, TimeZoneComesFromTheCreatorAndIsValidated) {
  // A new account's personal workspace and a new team start in the zone of the request.
  auto email = unique_email();
  auto reg = svc().request("POST", "/api/auth/register",
                           value{{"email", email}, {"password", "correct horse"}, {"name", "Zoned"}},
                           {{"X-Time-Zone", "Asia/Tokyo"}});
  ASSERT_EQ(reg.status, 200) << reg.body;
  // The account was registered by hand rather than through sign_up, so the bearer header is built
  // from the token in the reply.
  Headers auth{{"Authorization", "Bearer " + std::string(reg.json().at("token").as_string())}};
  auto mine = svc().request("GET", "/api/workspaces", "", auth).json().as_array();
  // The freshly registered account has a single workspace, its personal one, at index 0.
  EXPECT_EQ(mine.at(0).at("timeZone"), "Asia/Tokyo");

  auto a = sign_up(svc());
  EXPECT_EQ(
      svc().request("GET", "/api/workspaces/" + a.personal_workspace, "", a.auth()).json().at("timeZone"),
      "UTC")
      << "no zone on the request: UTC";
  struct Created {
    std::string header;  // X-Time-Zone of the create request; empty: none
    std::string expected;
  };
  // A known zone is kept. A missing header and an unknown zone both fall back to UTC on creation
  // rather than failing.
  for (const auto& c :
       std::vector<Created>{{"America/New_York", "America/New_York"}, {"", "UTC"}, {"Mars/Olympus", "UTC"}}) {
    auto headers = a.auth();
    // An empty header field means the request carries no X-Time-Zone at all.
    if (!c.header.empty()) headers.emplace_back("X-Time-Zone", c.header);
    auto r = svc().request("POST", "/api/workspaces",
                           value{{"name", "Zone " + c.header}, {"slug", slug("tz")}}, headers);
    ASSERT_EQ(r.status, 201) << r.body;
    EXPECT_EQ(r.json().at("timeZone"), value(c.expected)) << c.header;
  }

  auto team = create_team(a, slug("zone"));
  // Takes any JSON value, so non-string zones such as null and 3 can be sent too.
  auto put = [&](const value& zone, const Account& who) {
    return svc().request("PUT", "/api/workspaces/" + team, value{{"timeZone", zone}}, who.auth());
  };
  auto ok = put("Europe/Prague", a);
  ASSERT_EQ(ok.status, 200) << ok.body;
  EXPECT_EQ(ok.json().at("timeZone"), "Europe/Prague");
  EXPECT_EQ(svc().request("GET", "/api/workspaces/" + team, "", a.auth()).json().at("timeZone"),
            "Europe/Prague");
  // Unlike creation, an update rejects every invalid zone with 400, including null and a number.
  for (const value& bad :
       {value("Europe/Atlantis"), value(""), value("europe prague"), value(nullptr), value(3)}) {
    auto r = put(bad, a);
    EXPECT_EQ(r.status, 400) << bad;
  }
  EXPECT_EQ(put("Nowhere/Else", a).json().at("statusMessage"),
            "timeZone must be a time zone name such as Europe/Prague or UTC.");
  auto member = sign_up(svc());
  add_member(team, member, "member");
  // A plain member may not change the zone, and the re-read confirms the refusal left it as it
  // was.
  EXPECT_EQ(put("UTC", member).status, 403);
  EXPECT_EQ(svc().request("GET", "/api/workspaces/" + team, "", a.auth()).json().at("timeZone"),
            "Europe/Prague")
      << "refused changes leave the zone";
}

// Workspaces made before they had a zone take the zone last seen from their first owner.
TEST_P(WorkspaceApi, ExistingWorkspacesTakeTheirOwnersZone) {
  // Looks the migration up by name so the test runs its real SQL text rather than a copy.
  const db::Migration* zone_migration = nullptr;
  for (const auto& m : db::migrations())
    if (std::string(m.name) == "0050_workspace_time_zone") zone_migration = &m;
  ASSERT_NE(zone_migration, nullptr);
  // The column exists already; what is tested is the statement that fills it in.
  std::string sql = zone_migration->sql;
  // Cuts out the backfill statement from the first "UPDATE workspaces" up to, but excluding, the
  // last ';', so a WHERE clause can be appended. If the text is missing, find returns npos and
  // substr throws std::out_of_range.
  auto backfill = sql.substr(sql.find("UPDATE workspaces"));
  backfill = backfill.substr(0, backfill.rfind(';'));

  // `first` and `second` both own the team; `zoneless` owns a team alone and has no zone.
  auto first = sign_up(svc()), second = sign_up(svc()), zoneless = sign_up(svc());
  auto team = create_team(first, slug("old"));
  add_member(team, second, "owner");
  auto lonely = create_team(zoneless, slug("old"));
  svc().db().write([&](soci::session& s) {
    s << "UPDATE users SET time_zone = 'Pacific/Auckland' WHERE id = :u", soci::use(first.id);
    s << "UPDATE users SET time_zone = 'Europe/Lisbon' WHERE id = :u", soci::use(second.id);
    s << "UPDATE users SET time_zone = NULL WHERE id = :u", soci::use(zoneless.id);
    // Pushing the second owner's join time 1000 later makes `first` the earliest owner, so the
    // team should get Pacific/Auckland and not Europe/Lisbon.
    s << "UPDATE workspace_members SET joined_at = joined_at + 1000 WHERE user_id = :u", soci::use(second.id);
    // Both teams are given a different zone first, so the checks prove the backfill overwrote it.
    s << "UPDATE workspaces SET time_zone = 'Asia/Dubai' WHERE id IN (:a, :b)", soci::use(team),
        soci::use(lonely);
    // Kept to this test's rows: the other tests' workspaces share the database.
    s << backfill + " WHERE id IN (:a, :b)", soci::use(team), soci::use(lonely);
  });
  EXPECT_EQ(svc().request("GET", "/api/workspaces/" + team, "", first.auth()).json().at("timeZone"),
            "Pacific/Auckland");
  // An owner with a NULL zone leaves the workspace in UTC.
  EXPECT_EQ(svc().request("GET", "/api/workspaces/" + lonely, "", zoneless.auth()).json().at("timeZone"),
            "UTC");
}

// Each TEST_P above runs once for every backend that backends() returns.
INSTANTIATE_TEST_SUITE_P(Backends, WorkspaceApi, ::testing::ValuesIn(backends()));

}  // namespace
}  // namespace chronavel::testing
