// Invitations by e-mail: who may send and revoke them, the mailed link, preview, acceptance by
// the invited address only, expiry, replacement, reuse and the sending limit.
#include <regex>

#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "test_support.hpp"

namespace chronavel::testing {
namespace {

using boost::json::value;

std::string text(const boost::json::value& v) {
  return v.is_string() ? std::string(v.as_string()) : boost::json::serialize(v);
}

// Moves the service's clock for one test and puts it back afterwards.
struct ClockShift {
  Pipeline& service;
  explicit ClockShift(Pipeline& s, Millis by) : service(s) {
    service.clock = [by] { return now_ms() + by; };
  }
  ~ClockShift() { service.clock = now_ms; }
};

class InvitationsApi : public BackendTest {
 protected:
  // Names are one per person's workspaces: teams of one owner without a name given differ.
  std::string create_team(const Account& owner, const std::string& name = {}) {
    std::string suffix = crypto::uuid_v4().substr(0, 8);
    auto r = svc().request(
        "POST", "/api/workspaces",
        value{{"name", name.empty() ? "Studio " + suffix : name}, {"slug", "acme-" + suffix}}, owner.auth());
    EXPECT_EQ(r.status, 201) << r.body;
    return std::string(r.json().at("id").as_string());
  }
  void add_member(const std::string& workspace_id, const Account& who, const std::string& role) {
    testing::add_member(svc(), workspace_id, who.id, role);
  }
  Reply invite(const std::string& team, const Account& by, const std::string& email,
               const std::string& role) {
    return svc().request("POST", "/api/workspaces/" + team + "/invitations",
                         value{{"email", email}, {"role", role}}, by.auth());
  }
  // The token of the link in the newest mail to the address.
  std::string mailed_token(const std::string& email) {
    auto mail = last_mail_to(svc(), email);
    std::smatch m;
    EXPECT_TRUE(std::regex_search(mail, m, std::regex(svc().url() + "/invite/([A-Za-z0-9_-]{43})"))) << mail;
    return m.size() > 1 ? m[1].str() : "";
  }
  Reply answer(const std::string& what, const Account& who, const std::string& token) {
    return svc().request("POST", "/api/invitations/" + what, value{{"token", token}}, who.auth());
  }
};

TEST_P(InvitationsApi, OwnersAndAdminsSendAndRevokeEveryMemberReadsTheList) {
  for (std::string caller_role : {"stranger", "viewer", "member", "admin", "owner"}) {
    auto owner = sign_up(svc());
    auto team = create_team(owner);
    auto caller = owner;
    if (caller_role != "owner") {
      caller = sign_up(svc());
      if (caller_role != "stranger") add_member(team, caller, caller_role);
    }
    bool manages = caller_role == "owner" || caller_role == "admin";
    auto sent = invite(team, caller, unique_email("guest"), "member");
    EXPECT_EQ(sent.status, manages ? 201 : 403) << caller_role << " " << sent.body;
    auto mine = invite(team, owner, unique_email("guest"), "viewer");
    ASSERT_EQ(mine.status, 201) << mine.body;
    auto list = svc().request("GET", "/api/workspaces/" + team + "/invitations", "", caller.auth());
    EXPECT_EQ(list.status, caller_role == "stranger" ? 403 : 200) << caller_role;
    std::string id(mine.json().at("id").as_string());
    auto revoke =
        svc().request("DELETE", "/api/workspaces/" + team + "/invitations/" + id, "", caller.auth());
    EXPECT_EQ(revoke.status, manages ? 200 : 403) << caller_role << " " << revoke.body;
    auto left =
        svc().request("GET", "/api/workspaces/" + team + "/invitations", "", owner.auth()).json().as_array();
    EXPECT_EQ(left.size(), 1u) << caller_role << ": the one of the two not revoked";
    if (manages) {
      EXPECT_EQ(
          svc().request("DELETE", "/api/workspaces/" + team + "/invitations/" + id, "", caller.auth()).status,
          404);
    }
  }
}

TEST_P(InvitationsApi, TheMailedLinkLetsTheInvitedAddressJoinOnce) {
  auto owner = sign_up(svc(), "Lena Lead"), guest = sign_up(svc(), "Gina Guest");
  auto team = create_team(owner, "Acme Studio");
  auto before = now_ms();
  auto sent = invite(team, owner, guest.email, "admin");
  ASSERT_EQ(sent.status, 201) << sent.body;
  EXPECT_EQ(text(sent.json().at("email")), guest.email);
  EXPECT_EQ(sent.json().at("role"), "admin");
  auto mail = last_mail_to(svc(), guest.email);
  EXPECT_NE(mail.find("Acme Studio"), std::string::npos) << mail;
  EXPECT_NE(mail.find("Lena Lead"), std::string::npos) << mail;
  EXPECT_NE(mail.find("as an admin"), std::string::npos) << mail;
  auto token = mailed_token(guest.email);
  // Only the hash is kept.
  int stored = 0;
  svc().db().read([&](soci::session& s) {
    s << "SELECT COUNT(*) FROM workspace_invitations WHERE token_hash = :t", soci::into(stored),
        soci::use(token);
  });
  EXPECT_EQ(stored, 0);

  auto preview = svc().request("GET", "/api/invitations/" + token);
  ASSERT_EQ(preview.status, 200) << preview.body;
  auto p = preview.json();
  EXPECT_EQ(p.at("status"), "pending");
  EXPECT_EQ(p.at("workspaceName"), "Acme Studio");
  EXPECT_EQ(p.at("inviterName"), "Lena Lead");
  EXPECT_EQ(p.at("role"), "admin");
  EXPECT_EQ(text(p.at("email")), guest.email);
  auto expires = parse_iso8601(std::string(p.at("expiresAt").as_string()));
  ASSERT_TRUE(expires);
  EXPECT_GE(*expires, before + 7LL * 86'400'000);
  EXPECT_LE(*expires, now_ms() + 7LL * 86'400'000);
  EXPECT_EQ(svc().request("GET", "/api/invitations/" + token.substr(1)).status, 404);

  auto stranger = sign_up(svc());
  auto wrong = answer("accept", stranger, token);
  EXPECT_EQ(wrong.status, 403) << wrong.body;
  EXPECT_EQ(answer("decline", stranger, token).status, 403);
  EXPECT_EQ(svc().request("POST", "/api/invitations/accept", value{{"token", token}}).status, 401);

  auto accepted = answer("accept", guest, token);
  ASSERT_EQ(accepted.status, 200) << accepted.body;
  EXPECT_EQ(text(accepted.json().at("workspaceId")), team);
  EXPECT_EQ(accepted.json().at("workspaceName"), "Acme Studio");
  auto ws = svc().request("GET", "/api/workspaces/" + team, "", guest.auth());
  ASSERT_EQ(ws.status, 200);
  EXPECT_EQ(ws.json().at("role"), "admin");
  EXPECT_EQ(answer("accept", guest, token).status, 200) << "accepting twice is harmless";
  EXPECT_EQ(svc().request("GET", "/api/invitations/" + token).json().at("status"), "accepted");
  EXPECT_EQ(answer("decline", guest, token).status, 409);
  EXPECT_TRUE(svc()
                  .request("GET", "/api/workspaces/" + team + "/invitations", "", owner.auth())
                  .json()
                  .as_array()
                  .empty());

  // An address that is a member already is refused; so is the same address in other letters.
  std::string upper = guest.email;
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  auto again = invite(team, owner, upper, "viewer");
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(text(again.json().at("statusMessage")), upper + " is already a member of this workspace.");

  // A removed member cannot come back through the old link.
  ASSERT_EQ(
      svc().request("DELETE", "/api/workspaces/" + team + "/members/" + guest.id, "", owner.auth()).status,
      200);
  EXPECT_EQ(answer("accept", guest, token).status, 409);
  EXPECT_EQ(svc().request("GET", "/api/workspaces/" + team, "", guest.auth()).status, 403);
}

TEST_P(InvitationsApi, ANewInvitationReplacesTheOldAndLetterCaseDoesNotMatter) {
  auto owner = sign_up(svc()), guest = sign_up(svc());
  auto team = create_team(owner);
  std::string upper = guest.email;
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  ASSERT_EQ(invite(team, owner, upper, "viewer").status, 201);
  auto first = mailed_token(upper);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(invite(team, owner, upper, "member").status, 201);
  auto second = mailed_token(upper);
  ASSERT_NE(first, second);
  EXPECT_EQ(svc().request("GET", "/api/invitations/" + first).status, 404);
  EXPECT_EQ(answer("accept", guest, first).status, 404);
  auto list =
      svc().request("GET", "/api/workspaces/" + team + "/invitations", "", owner.auth()).json().as_array();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].at("role"), "member");
  // Sent to the upper-case spelling, accepted by the account written in lower case.
  auto accepted = answer("accept", guest, second);
  EXPECT_EQ(accepted.status, 200) << accepted.body;
  EXPECT_EQ(svc().request("GET", "/api/workspaces/" + team, "", guest.auth()).json().at("role"), "member");
}

TEST_P(InvitationsApi, ExpiredRevokedAndDeclinedInvitationsCannotBeAccepted) {
  auto owner = sign_up(svc()), guest = sign_up(svc());
  auto team = create_team(owner);

  ASSERT_EQ(invite(team, owner, guest.email, "member").status, 201);
  auto token = mailed_token(guest.email);
  {
    ClockShift later(svc().areas().pipeline, 7LL * 86'400'000 + 1000);
    auto expired = answer("accept", guest, token);
    EXPECT_EQ(expired.status, 410) << expired.body;
    EXPECT_EQ(expired.json().at("statusMessage"),
              "This invitation has expired. Ask the workspace admin to send a new one.");
  }
  {
    ClockShift almost(svc().areas().pipeline, 7LL * 86'400'000 - 60'000);
    EXPECT_EQ(svc().request("GET", "/api/invitations/" + token).json().at("status"), "pending");
    EXPECT_EQ(answer("decline", guest, token).status, 200);
  }
  EXPECT_EQ(svc().request("GET", "/api/invitations/" + token).json().at("status"), "declined");
  EXPECT_EQ(answer("decline", guest, token).status, 200) << "declining twice is harmless";
  EXPECT_EQ(answer("accept", guest, token).status, 409);

  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  auto sent = invite(team, owner, guest.email, "viewer");
  ASSERT_EQ(sent.status, 201);
  auto revoked_token = mailed_token(guest.email);
  std::string id(sent.json().at("id").as_string());
  ASSERT_EQ(
      svc().request("DELETE", "/api/workspaces/" + team + "/invitations/" + id, "", owner.auth()).status,
      200);
  EXPECT_EQ(svc().request("GET", "/api/invitations/" + revoked_token).status, 404);
  EXPECT_EQ(answer("accept", guest, revoked_token).status, 404);
  EXPECT_EQ(svc().request("GET", "/api/workspaces/" + team, "", guest.auth()).status, 403);
  // An invitation of another workspace cannot be revoked through this one.
  auto other = create_team(owner);
  auto elsewhere = invite(other, owner, unique_email("x"), "member");
  std::string other_id(elsewhere.json().at("id").as_string());
  EXPECT_EQ(svc()
                .request("DELETE", "/api/workspaces/" + team + "/invitations/" + other_id, "", owner.auth())
                .status,
            404);
}

TEST_P(InvitationsApi, BadInvitationsAreRefusedWithASentence) {
  auto owner = sign_up(svc());
  auto team = create_team(owner);
  struct Case {
    std::string workspace, email, role;
    int status;
  } cases[] = {
      {team, "not an address", "member", 400},
      {team, unique_email(), "owner", 400},
      {team, unique_email(), "boss", 400},
      {owner.personal_workspace, unique_email(), "member", 400},
  };
  for (const auto& c : cases) {
    auto r = invite(c.workspace, owner, c.email, c.role);
    EXPECT_EQ(r.status, c.status) << c.email << " " << c.role << " " << r.body;
    EXPECT_FALSE(r.json().at("statusMessage").as_string().empty());
  }
  EXPECT_EQ(svc()
                .request("POST", "/api/workspaces/" + team + "/invitations", value{{"role", "member"}},
                         owner.auth())
                .status,
            400);
}

TEST_P(InvitationsApi, AWorkspaceCanSendOnlySoManyInvitationsAnHour) {
  auto owner = sign_up(svc());
  auto team = create_team(owner), other = create_team(owner);
  for (int i = 0; i < 50; ++i)
    ASSERT_EQ(invite(team, owner, unique_email("many"), "member").status, 201) << i;
  auto refused = invite(team, owner, unique_email("many"), "member");
  EXPECT_EQ(refused.status, 429);
  EXPECT_FALSE(refused.json().at("statusMessage").as_string().empty());
  EXPECT_EQ(invite(other, owner, unique_email("many"), "member").status, 201) << "counted per workspace";
}

// Nobody got the link, so nothing may sit in the list as if it had been sent.
TEST_P(InvitationsApi, AnInvitationThatCannotBeMailedIsNotKept) {
  Config config;
  config.smtp.url = "smtp://127.0.0.1:1";  // nothing listens there: delivery fails at once
  TestService own(GetParam(), config);
  auto owner = sign_up(own);
  auto created =
      own.request("POST", "/api/workspaces",
                  value{{"name", "Acme"}, {"slug", "acme-" + crypto::uuid_v4().substr(0, 8)}}, owner.auth());
  ASSERT_EQ(created.status, 201);
  std::string team(created.json().at("id").as_string());
  auto sent = own.request("POST", "/api/workspaces/" + team + "/invitations",
                          value{{"email", unique_email("unmailed")}, {"role", "member"}}, owner.auth());
  EXPECT_EQ(sent.status, 502) << sent.body;
  EXPECT_EQ(text(sent.json().at("statusMessage")),
            "The invitation mail could not be sent. Please try again later.");
  EXPECT_TRUE(own.request("GET", "/api/workspaces/" + team + "/invitations", "", owner.auth())
                  .json()
                  .as_array()
                  .empty());
}

INSTANTIATE_TEST_SUITE_P(Backends, InvitationsApi, ::testing::ValuesIn(backends()));

}  // namespace
}  // namespace chronavel::testing
