// Members of a team workspace: who may change roles and remove people, the last owner, and
// removal taking effect on the very next request.
#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "test_support.hpp"

namespace chronavel::testing {
namespace {

using boost::json::value;

// Each test runs once for every database in backends(), as instantiated at the end.
class MembersApi : public BackendTest {
 protected:
  // Creates a team owned by owner and returns its id from the 201 answer; eight characters of a
  // fresh UUID give every call, including each round of a loop, a different slug.
  std::string create_team(const Account& owner) {
    auto r = svc().request("POST", "/api/workspaces",
                           value{{"name", "Acme Studio"}, {"slug", "acme-" + crypto::uuid_v4().substr(0, 8)}},
                           owner.auth());
    EXPECT_EQ(r.status, 201) << r.body;
    return std::string(r.json().at("id").as_string());
  }
  // Seeds the membership with the shared helper rather than the members endpoints, so setting up a
  // role never depends on the rules under test.
  void add_member(const std::string& workspace_id, const Account& who, const std::string& role) {
    testing::add_member(svc(), workspace_id, who.id, role);
  }
  // Returns who's role as seen by asker, or an empty string when who is not listed, which the
  // checks read as removed or never joined; the answer's status is not checked.
  std::string role_of(const std::string& workspace_id, const Account& who, const Account& asker) {
    auto r = svc().request("GET", "/api/workspaces/" + workspace_id + "/members", "", asker.auth());
    auto list = r.json();
    for (const auto& m : list.as_array())
      if (m.at("userId").as_string() == who.id) return std::string(m.at("role").as_string());
    return "";
  }
};

// Each caller tries to change a member's role and to remove a member; only the owner may.
TEST_P(MembersApi, OnlyTheOwnerChangesRolesAndRemovesMembers) {
  // Each caller gets a fresh owner, team and target, so the owner's successful removal cannot leak
  // into another round; a stranger signs up but never joins.
  for (std::string caller_role : {"stranger", "viewer", "member", "admin", "owner"}) {
    auto owner = sign_up(svc());
    auto team = create_team(owner);
    auto target = sign_up(svc()), caller = owner;
    add_member(team, target, "member");
    if (caller_role != "owner") {
      caller = sign_up(svc());
      if (caller_role != "stranger") add_member(team, caller, caller_role);
    }
    // Admin is refused like viewer and member.
    int expected = caller_role == "owner" ? 200 : 403;
    auto put = svc().request("PUT", "/api/workspaces/" + team + "/members/" + target.id,
                             value{{"role", "viewer"}}, caller.auth());
    EXPECT_EQ(put.status, expected) << caller_role << " " << put.body;
    // Read back as the owner: after a 403 the role must still be member, so the refused request
    // wrote nothing.
    EXPECT_EQ(role_of(team, target, owner), expected == 200 ? "viewer" : "member") << caller_role;
    auto del =
        svc().request("DELETE", "/api/workspaces/" + team + "/members/" + target.id, "", caller.auth());
    EXPECT_EQ(del.status, expected) << caller_role << " " << del.body;
    // For the owner the target is viewer by now, and after the delete it is no longer listed.
    EXPECT_EQ(role_of(team, target, owner), expected == 200 ? "" : "member") << caller_role;
  }
}

// The cases run in order against one team and all but the last are refused, so the owner stays
// sole owner throughout.
TEST_P(MembersApi, TheLastOwnerStaysAndNobodyBecomesOwner) {
  auto owner = sign_up(svc()), admin = sign_up(svc());
  auto team = create_team(owner);
  add_member(team, admin, "admin");
  const std::string base = "/api/workspaces/" + team + "/members/";

  struct Case {
    std::string method, who, role;
    int status;
  } cases[] = {
      {"PUT", owner.id, "admin", 409},
      {"DELETE", owner.id, "", 409},
      {"PUT", admin.id, "owner", 400},
      {"PUT", admin.id, "boss", 400},
      {"PUT", admin.id, "", 400},
      {"PUT", crypto::uuid_v4(), "viewer", 404},
      {"DELETE", crypto::uuid_v4(), "", 404},
      {"PUT", admin.id, "viewer", 200},
  };
  // All are sent as the owner: 409 for demoting or removing the last owner, 400 for asking for the
  // owner role, an unknown role or none, and 404 for a random id that is no member.
  for (const auto& c : cases) {
    auto r = c.method == "PUT" ? svc().request("PUT", base + c.who, value{{"role", c.role}}, owner.auth())
                               : svc().request("DELETE", base + c.who, "", owner.auth());
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.role << " " << r.body;
    if (r.status >= 400) {
      EXPECT_FALSE(r.json().at("statusMessage").as_string().empty());
    }
  }
  EXPECT_EQ(role_of(team, owner, owner), "owner");
  // Only the final case, admin to viewer, changed anything.
  EXPECT_EQ(role_of(team, admin, owner), "viewer");
  auto last = svc().request("DELETE", base + owner.id, "", owner.auth());
  EXPECT_EQ(last.json().at("statusMessage"), "The workspace's last owner cannot be removed.");
}

// Sign-ins are cached for a moment; rights in a workspace are not, so removal is felt at once.
TEST_P(MembersApi, ARemovedMemberLosesAccessOnTheNextRequestAndTheirEntriesStay) {
  auto owner = sign_up(svc()), member = sign_up(svc());
  auto team = create_team(owner);
  add_member(team, member, "member");
  // A timer started and stopped inside the team leaves one entry there, counted after the removal.
  auto started =
      svc().request("POST", "/api/time-entries/start", value{{"description", "Drawing"}}, member.in(team));
  ASSERT_EQ(started.status, 200) << started.body;
  auto stopped = svc().request("POST", "/api/time-entries/stop", "{}", member.in(team));
  ASSERT_EQ(stopped.status, 200) << stopped.body;
  // Access is confirmed first, so each later 403 can only come from the removal.
  ASSERT_EQ(svc().request("GET", "/api/workspaces/" + team, "", member.auth()).status, 200);
  ASSERT_EQ(svc().request("GET", "/api/projects", "", member.in(team)).status, 200);

  ASSERT_EQ(
      svc().request("DELETE", "/api/workspaces/" + team + "/members/" + member.id, "", owner.auth()).status,
      200);
  // These follow the removal at once with unchanged credentials, across reading the workspace,
  // listing projects, starting a timer and the dashboard.
  EXPECT_EQ(svc().request("GET", "/api/workspaces/" + team, "", member.auth()).status, 403);
  EXPECT_EQ(svc().request("GET", "/api/projects", "", member.in(team)).status, 403);
  EXPECT_EQ(
      svc().request("POST", "/api/time-entries/start", value{{"description", "x"}}, member.in(team)).status,
      403);
  EXPECT_EQ(svc().request("GET", "/api/workspaces/" + team + "/dashboard", "", member.auth()).status, 403);
  // Still signed in, and still at home in their own workspace.
  EXPECT_EQ(svc().request("GET", "/api/projects", "", member.auth()).status, 200);
  // Counted in the database, since the removed member can no longer read the team; one row means
  // removal deleted none of their entries.
  int entries = 0;
  svc().db().read([&](soci::session& s) {
    s << "SELECT COUNT(*) FROM time_entries WHERE workspace_id = :w AND user_id = :u", soci::into(entries),
        soci::use(team), soci::use(member.id);
  });
  EXPECT_EQ(entries, 1);
}

// Everybody but the last owner may leave a team workspace; leaving ends access at once and keeps
// the person's entries in it.
TEST_P(MembersApi, MembersLeaveButTheLastOwnerDoesNot) {
  auto owner = sign_up(svc()), second_owner = sign_up(svc()), stranger = sign_up(svc());
  auto team = create_team(owner);
  const std::string leave = "/api/workspaces/" + team + "/leave";
  for (std::string role : {"viewer", "member", "admin"}) {
    auto who = sign_up(svc());
    add_member(team, who, role);
    if (role == "member") {
      // Only the member records a finished entry, given start and end times, and so expects 201;
      // it is counted after they leave.
      auto made = svc().request("POST", "/api/time-entries",
                                value{{"description", "Drawing"},
                                      {"startTime", "2026-03-02T09:00:00.000Z"},
                                      {"endTime", "2026-03-02T10:00:00.000Z"}},
                                who.in(team));
      ASSERT_EQ(made.status, 201) << made.body;
    }
    auto r = svc().request("POST", leave, "{}", who.auth());
    EXPECT_EQ(r.status, 200) << role << " " << r.body;
    EXPECT_EQ(role_of(team, who, owner), "") << role;
    EXPECT_EQ(svc().request("GET", "/api/workspaces/" + team, "", who.auth()).status, 403) << role;
    // A second leave is refused, since the person no longer belongs to the team.
    EXPECT_EQ(svc().request("POST", leave, "{}", who.auth()).status, 403) << role << ": left already";
    if (role == "member") {
      int entries = 0;
      svc().db().read([&](soci::session& s) {
        s << "SELECT COUNT(*) FROM time_entries WHERE workspace_id = :w AND user_id = :u",
            soci::into(entries), soci::use(team), soci::use(who.id);
      });
      EXPECT_EQ(entries, 1);
    }
  }
  EXPECT_EQ(svc().request("POST", leave, "{}", stranger.auth()).status, 403);
  // A personal workspace cannot be left at all, answering 400 rather than a refusal of rights.
  auto personal =
      svc().request("POST", "/api/workspaces/" + owner.personal_workspace + "/leave", "{}", owner.auth());
  EXPECT_EQ(personal.status, 400) << personal.body;

  // Everyone added in the loop has left, so owner is the only member and is refused with 409.
  auto last = svc().request("POST", leave, "{}", owner.auth());
  EXPECT_EQ(last.status, 409) << last.body;
  EXPECT_EQ(last.json().at("statusMessage"),
            "The workspace's last owner cannot leave it; delete the workspace instead.");
  EXPECT_EQ(role_of(team, owner, owner), "owner");
  // With a second owner the first may go.
  add_member(team, second_owner, "owner");
  EXPECT_EQ(svc().request("POST", leave, "{}", owner.auth()).status, 200);
  // Asked as second_owner, who still belongs to the team.
  EXPECT_EQ(role_of(team, owner, second_owner), "");
  // second_owner is now the last owner and is refused the same way.
  EXPECT_EQ(svc().request("POST", leave, "{}", second_owner.auth()).status, 409);
}

INSTANTIATE_TEST_SUITE_P(Backends, MembersApi, ::testing::ValuesIn(backends()));

}  // namespace
}  // namespace chronavel::testing
