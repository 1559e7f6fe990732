// Personal API tokens: what each scope and a workspace binding let through, over the whole route
// table; revocation seen at once by another copy of the service; what tokens may never do.
#include "core/crypto.hpp"
#include "test_support.hpp"

namespace chronavel::testing {
namespace {

using json = boost::json::value;

// Fixture run per backend; make_token goes through the real token route, so scopes, binding and
// expiry are set exactly as a client would set them.
class ApiTokens : public BackendTest {
 protected:
  // A token of `who` made through the API: its secret text and its id.
  std::pair<std::string, std::string> make_token(const Account& who, json body) {
    auto r = svc().request("POST", "/api/auth/tokens", body, who.auth());
    EXPECT_EQ(r.status, 201) << r.body;
    // The EXPECT above already fails the test on a refused creation; the empty pair only lets the
    // caller carry on.
    if (r.status != 201) return {};
    return {std::string(r.json().at("token").as_string()), std::string(r.json().at("id").as_string())};
  }
};

// An empty `workspace` sends no X-Workspace-Id header and leaves the choice to the service; a
// bound token then acts in its own workspace, as the timer test below shows.
Headers bearer(const std::string& token, const std::string& workspace = {}) {
  Headers h{{"Authorization", "Bearer " + token}};
  if (!workspace.empty()) h.emplace_back("X-Workspace-Id", workspace);
  return h;
}

// The next search starts after the inserted text, so a replacement that contains `from` is not
// replaced again and the loop ends; for example ":id" to "x:id" on "a:id" gives "ax:id" once.
std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  for (auto at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

// Empty when the reply is not an object or has no statusMessage, so expect_refused reports a
// mismatch instead of throwing from at().
std::string message(const Reply& r) {
  if (!r.json().is_object() || !r.json().as_object().contains("statusMessage")) return {};
  return std::string(r.json().at("statusMessage").as_string());
}

// Only GET and HEAD count as reads; every other method needs the write scope.
bool is_read(const RouteInfo& r) {
  return std::string(r.method) == "GET" || std::string(r.method) == "HEAD";
}

// Every signed-in route × (read token, read-write token, token bound to a workspace used there
// and elsewhere). A refusal is exactly the one the rules give; an admission is never 401/403.
TEST_P(ApiTokens, ScopesAndWorkspaceBindingHoldOnEveryRouteOfTheTable) {
  auto& s = svc();
  int checked = 0;
  // Walks the service's own route table, so every route in it is checked without being named here.
  for (const auto& route : s.routes()) {
    // Only routes that need a signed-in user are checked; open and administrator routes are
    // skipped.
    if (route.who == Who::anyone || route.who == Who::administrator) continue;
    // A fresh owner, workspace and set of tokens for each route keeps one route's writes from
    // changing what the next route's requests find.
    Account owner = sign_up(s);
    auto ws =
        s.request("POST", "/api/workspaces",
                  json{{"name", "Team"}, {"slug", "team-" + crypto::uuid_v4().substr(0, 8)}}, owner.auth());
    ASSERT_EQ(ws.status, 201) << ws.body;
    std::string w(ws.json().at("id").as_string());
    // The owner's personal workspace plays the workspace the bound token is not bound to.
    std::string elsewhere = owner.personal_workspace;
    std::string p = create(owner, "/api/projects", json{{"name", "P"}}, w);
    std::string foreign_project = create(owner, "/api/projects", json{{"name", "Q"}}, elsewhere);
    // Records of the other workspace for the routes that find their workspace through a record;
    // the timer runs there too.
    std::string foreign_plan =
        create(owner, "/api/scheduled-entries",
               json{{"startTime", "2026-12-01T08:00:00Z"}, {"endTime", "2026-12-01T09:00:00Z"}}, elsewhere);
    // Started in the personal workspace, this entry is the record the entry routes are pointed at
    // for the request from outside; it is stopped before the requests inside `w`.
    auto started =
        s.request("POST", "/api/time-entries/start", json{{"description", "Elsewhere"}}, owner.in(elsewhere));
    ASSERT_EQ(started.status, 200) << started.body;
    std::string foreign_entry(started.json().at("id").as_string());

    auto [read_token, read_id] = make_token(owner, json{{"name", "read"}, {"scopes", {"read"}}});
    auto [write_token, write_id] = make_token(owner, json{{"name", "write"}, {"scopes", {"read", "write"}}});
    auto [bound_token, bound_id] =
        make_token(owner, json{{"name", "bound"}, {"scopes", {"read", "write"}}, {"workspaceId", w}});

    // Builds a concrete path: :id becomes the workspace for routes that take it from the path and
    // the project otherwise, and record routes sent outside get the foreign plan (paths naming
    // "scheduled") or the foreign entry. Each other placeholder gets a fresh random id that names
    // no row, so a 404 is possible and still counts as an admission; inside `w` a record route
    // gets the project id.
    auto target = [&](const std::string& workspace, const std::string& project, bool foreign_records) {
      std::string path = route.path;
      std::string id = route.workspace == WorkspaceFrom::path ? workspace : project;
      if (route.workspace == WorkspaceFrom::record && foreign_records)
        id = std::string(route.path).find("scheduled") != std::string::npos ? foreign_plan : foreign_entry;
      path = replace_all(path, ":rateId", crypto::uuid_v4());
      path = replace_all(path, ":instanceId", crypto::uuid_v4());
      path = replace_all(path, ":invitationId", crypto::uuid_v4());
      path = replace_all(path, ":overrideId", crypto::uuid_v4());
      path = replace_all(path, ":userId", crypto::uuid_v4());
      path = replace_all(path, ":file", crypto::uuid_v4() + ".ics");
      return replace_all(path, ":id", id);
    };
    // Body-taking routes get "{}", which may fail validation with 400; that also counts as an
    // admission.
    bool with_body = std::string(route.method) == "POST" || std::string(route.method) == "PUT" ||
                     std::string(route.method) == "PATCH";
    auto send = [&](const std::string& token, const std::string& workspace, const std::string& path) {
      return s.request(route.method, path, with_body ? std::string("{}") : std::string(),
                       bearer(token, workspace));
    };
    std::string name = std::string(route.method) + " " + route.path;
    // An admission is any status below 500 except 401 and 403, so 400 and 404 caused by the empty
    // body or random ids still pass.
    auto expect_admitted = [&](const Reply& r, const char* who) {
      EXPECT_NE(r.status, 401) << name << " with " << who << ": " << r.body;
      EXPECT_NE(r.status, 403) << name << " with " << who << ": " << r.body;
      EXPECT_LT(r.status, 500) << name << " with " << who << ": " << r.body;
    };
    // A refusal must be 403 with exactly the expected sentence, which shows which rule refused it.
    auto expect_refused = [&](const Reply& r, const char* who, const std::string& why) {
      EXPECT_EQ(r.status, 403) << name << " with " << who << ": " << r.body;
      EXPECT_EQ(message(r), why) << name << " with " << who;
    };
    const std::string sessions = "API tokens cannot do this. Please sign in to Chronavel.";
    const std::string read_only = "This token may only read.";
    const std::string own_workspace = "This token may only act in its own workspace.";

    // Elsewhere first: a bound token must change nothing outside its workspace.
    auto outside = send(bound_token, elsewhere, target(elsewhere, foreign_project, true));
    if (route.sessions_only)
      expect_refused(outside, "a bound token elsewhere", sessions);
    else if (route.workspace == WorkspaceFrom::record)
      // Records of other workspaces are not found, as for anyone who may not see them (an
      // incomplete body may be refused first); the running timer of another workspace is not
      // this token's.
      EXPECT_TRUE(outside.status == 404 || outside.status == 400 ||
                  (outside.status == 200 && outside.body == "null"))
          << name << ": " << outside.status << " " << outside.body;
    else
      expect_refused(outside, "a bound token elsewhere", own_workspace);

    // The timer of the other workspace stops, so a start in the token's own stops nothing there.
    ASSERT_EQ(s.request("POST", "/api/time-entries/stop", "{}", owner.auth()).status, 200);

    // The read token is unbound, so `w` is allowed; it passes only reads, and a sessions-only
    // route refuses it with the session sentence even on GET.
    auto read = send(read_token, w, target(w, p, false));
    if (route.sessions_only)
      expect_refused(read, "a read token", sessions);
    else if (!is_read(route))
      expect_refused(read, "a read token", read_only);
    else
      expect_admitted(read, "a read token");

    // In its own workspace the bound token passes, except on routes that take no workspace at all:
    // those lie outside any binding and refuse with the own-workspace sentence.
    auto inside = send(bound_token, w, target(w, p, false));
    if (route.sessions_only)
      expect_refused(inside, "a bound token", sessions);
    else if (route.workspace == WorkspaceFrom::none)
      expect_refused(inside, "a bound token", own_workspace);
    else
      expect_admitted(inside, "a bound token in its workspace");

    // The unbound read-write token passes every route except the sessions-only ones.
    auto full = send(write_token, w, target(w, p, false));
    if (route.sessions_only)
      expect_refused(full, "a read-write token", sessions);
    else
      expect_admitted(full, "a read-write token");
    ++checked;
  }
  // More than 60 routes must have been checked, so a route table that shrinks or is no longer
  // walked fails here.
  EXPECT_GT(checked, 60);
}

// Revoking is seen at once by another copy of the service on the database, even one that keeps
// sessions in its cache for a long time.
TEST_P(ApiTokens, ARevokedTokenIsRefusedAtOnceByASecondService) {
  // The second service shares the database but keeps sessions cached for 600000 ms, ten minutes,
  // so the later refusal cannot come from a cache entry running out.
  Config second_config;
  second_config.database_url = svc().database_url();
  second_config.session_cache_ms = 600'000;
  TestService second(GetParam(), second_config);
  auto a = sign_up(svc());
  auto [token, id] = make_token(a, json{{"name", "script"}, {"scopes", {"read"}}});
  // rfind with position 0 only tests the prefix.
  ASSERT_EQ(token.rfind("chv_", 0), 0u) << token;
  // 32 bytes are 256 bits; at 6 bits per base64url character that is 42.67, rounded up to 43 with
  // no padding, plus the 4-character prefix for 47.
  EXPECT_EQ(token.size(), 4u + 43u) << "32 random bytes, base64url without padding";
  // The first use goes through the second service, which may now hold the token in its cache.
  EXPECT_EQ(second.request("GET", "/api/projects", "", bearer(token)).status, 200);
  EXPECT_EQ(svc().request("DELETE", "/api/auth/tokens/" + id, "", a.auth()).status, 200);
  auto refused = second.request("GET", "/api/projects", "", bearer(token));
  EXPECT_EQ(refused.status, 401) << refused.body;
  // Revoking again finds nothing: 404.
  EXPECT_EQ(svc().request("DELETE", "/api/auth/tokens/" + id, "", a.auth()).status, 404);
}

// Starting a timer stops the one running: a bound token may not stop one in another workspace.
TEST_P(ApiTokens, ABoundTokenNeitherSeesNorStopsATimerOfAnotherWorkspace) {
  auto a = sign_up(svc());
  auto ws = svc().request("POST", "/api/workspaces",
                          json{{"name", "Team"}, {"slug", "t-" + crypto::uuid_v4().substr(0, 8)}}, a.auth());
  std::string w(ws.json().at("id").as_string());
  auto [token, id] = make_token(a, json{{"name", "team"}, {"scopes", {"read", "write"}}, {"workspaceId", w}});
  // Started with the session and no workspace header, this timer runs outside `w`.
  ASSERT_EQ(svc().request("POST", "/api/time-entries/start", json{{"description", "Own"}}, a.auth()).status,
            200);
  // The bound token does not see that timer as current and cannot stop it.
  EXPECT_EQ(svc().request("GET", "/api/time-entries/current", "", bearer(token)).body, "null");
  EXPECT_EQ(svc().request("POST", "/api/time-entries/stop", "{}", bearer(token)).status, 404);
  EXPECT_EQ(
      svc().request("POST", "/api/time-entries/start", json{{"description", "Team"}}, bearer(token)).status,
      403);
  // The refused start left the outside timer running with its description.
  auto still = svc().request("GET", "/api/time-entries/current", "", a.auth());
  EXPECT_EQ(still.json().at("description"), "Own");
  // Without X-Workspace-Id a bound token acts in its workspace.
  EXPECT_EQ(svc().request("POST", "/api/time-entries/stop", "{}", a.auth()).status, 200);
  auto started =
      svc().request("POST", "/api/time-entries/start", json{{"description", "Team"}}, bearer(token));
  ASSERT_EQ(started.status, 200) << started.body;
  // With no X-Workspace-Id header the entry lands in the token's bound workspace.
  EXPECT_EQ(started.json().at("workspaceId"), json(w));
}

TEST_P(ApiTokens, OnlyTheHashIsStoredAndTheListNeverShowsTheToken) {
  auto a = sign_up(svc());
  auto [token, id] = make_token(a, json{{"name", "ci"}, {"scopes", {"read", "write"}}});
  std::string stored;
  // Read straight from the table: the row must hold the SHA-256 hex of the secret.
  svc().db().read([&](soci::session& s) {
    s << "SELECT token_hash FROM api_tokens WHERE id = :id", soci::into(stored), soci::use(id);
  });
  EXPECT_EQ(stored, crypto::sha256_hex(token));
  auto list = svc().request("GET", "/api/auth/tokens", "", a.auth());
  ASSERT_EQ(list.status, 200);
  // The secret text appears nowhere in the listing body.
  EXPECT_EQ(list.body.find(token), std::string::npos);
  auto row = list.json().as_array().at(0);
  EXPECT_EQ(row.at("name"), "ci");
  EXPECT_EQ(row.at("scopes"), (json{"read", "write"}));
  // Null until the token is first used.
  EXPECT_TRUE(row.at("lastUsedAt").is_null());
  // A use is recorded; the next within the minute writes nothing.
  EXPECT_EQ(svc().request("GET", "/api/projects", "", bearer(token)).status, 200);
  auto used = svc().request("GET", "/api/auth/tokens", "", a.auth()).json().as_array().at(0).at("lastUsedAt");
  // The first use sets lastUsedAt to a timestamp string.
  ASSERT_TRUE(used.is_string());
  EXPECT_EQ(svc().request("GET", "/api/projects", "", bearer(token)).status, 200);
  EXPECT_EQ(svc().request("GET", "/api/auth/tokens", "", a.auth()).json().as_array().at(0).at("lastUsedAt"),
            used);
}

TEST_P(ApiTokens, BadRequestsForATokenAreRefusedWithASentence) {
  auto a = sign_up(svc());
  auto other = sign_up(svc());
  // Each case pairs a token request with the status it must get; every refusal must also carry a
  // sentence.
  struct Case {
    const char* what;
    json body;
    int status;
  };
  // A blank name counts as none, write needs read, only read and write are scopes, an expiry must
  // be a future date, and a workspace must exist (404) and belong to the caller (403).
  std::vector<Case> cases = {
      {"no name", json{{"name", "  "}, {"scopes", {"read"}}}, 400},
      {"write without read", json{{"name", "x"}, {"scopes", {"write"}}}, 400},
      {"an unknown scope", json{{"name", "x"}, {"scopes", {"read", "admin"}}}, 400},
      {"no scopes", json{{"name", "x"}}, 400},
      {"an expiry in the past",
       json{{"name", "x"}, {"scopes", {"read"}}, {"expiresAt", "2020-01-01T00:00:00Z"}}, 400},
      {"an expiry that is no date", json{{"name", "x"}, {"scopes", {"read"}}, {"expiresAt", "soon"}}, 400},
      {"someone else's workspace",
       json{{"name", "x"}, {"scopes", {"read"}}, {"workspaceId", other.personal_workspace}}, 403},
      {"a workspace that does not exist", json{{"name", "x"}, {"scopes", {"read"}}, {"workspaceId", "nope"}},
       404},
  };
  for (const auto& c : cases) {
    auto r = svc().request("POST", "/api/auth/tokens", c.body, a.auth());
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
    EXPECT_FALSE(message(r).empty()) << c.what;
  }
  // None of the refused requests left a token behind.
  EXPECT_EQ(svc().request("GET", "/api/auth/tokens", "", a.auth()).json().as_array().size(), 0u);
}

TEST_P(ApiTokens, TokensCannotTakeTheAccountOverAndExpire) {
  auto a = sign_up(svc());
  auto [token, id] = make_token(
      a, json{{"name", "all"}, {"scopes", {"read", "write"}}, {"expiresAt", "2099-01-01T00:00:00Z"}});
  // Changing the email is refused to a token even with the right current password.
  auto email = svc().request("PUT", "/api/auth/me",
                             json{{"email", unique_email("moved")}, {"currentPassword", "correct horse"}},
                             bearer(token));
  EXPECT_EQ(email.status, 403) << email.body;
  // A profile edit such as the name is allowed.
  EXPECT_EQ(svc().request("PUT", "/api/auth/me", json{{"name", "Renamed"}}, bearer(token)).status, 200);
  // Changing the password leaves tokens working: they are revoked one by one.
  EXPECT_EQ(
      svc()
          .request("PUT", "/api/auth/password",
                   json{{"currentPassword", "correct horse"}, {"newPassword", "battery staple"}}, a.auth())
          .status,
      200);
  // After the password change through the session, the token still reads.
  EXPECT_EQ(svc().request("GET", "/api/projects", "", bearer(token)).status, 200);
  // An expires_at of 1 lies far in the past, so the token ends without any wait.
  svc().db().write(
      [&](soci::session& s) { s << "UPDATE api_tokens SET expires_at = 1 WHERE id = :id", soci::use(id); });
  auto expired = svc().request("GET", "/api/projects", "", bearer(token));
  // An expired token is a 401 with its own sentence.
  EXPECT_EQ(expired.status, 401);
  EXPECT_EQ(message(expired), "This API token has expired.");
}

INSTANTIATE_TEST_SUITE_P(Backends, ApiTokens, ::testing::ValuesIn(backends()));

}  // namespace
}  // namespace chronavel::testing
