/*
 * Builds the table of write-route fixtures and the World each one runs in. world() signs up two
 * accounts, makes a team workspace for the first, adds the second as a member and creates a
 * project. Each fixture lambda takes such a World, creates whatever record its route acts on (by
 * requests or by direct database rows), and returns the Call for the route itself. Setup requests
 * go through id_of, so a failed setup step records a test failure and goes on with an empty id
 * instead of stopping.
 */
#include "write_fixtures.hpp"

#include <regex>

#include "core/crypto.hpp"

namespace chronavel::testing {

// EXPECT_LT records a failure without ending the test, so the function still returns: the "id"
// field for any status below 300 (201 gives the created id), or an empty string for 409 or any
// other failure.
std::string id_of(const Reply& r) {
  EXPECT_LT(r.status, 300) << r.body;
  return r.status < 300 ? std::string(r.json().at("id").as_string()) : std::string();
}

// The Call holds no HTTP method, so the first word of each key is the only place the method
// appears.
const std::map<std::string, Fixture>& fixtures() {
  // A function-local static: built once on first call, with thread-safe initialisation, and shared
  // by every caller after that; the lambdas capture nothing and read everything from the World
  // they are given.
  static const std::map<std::string, Fixture> all = {
      {"POST /api/tags",
       [](World& x) {
         // Prerequisite records in the entries below are made with x.make before the Call is
         // returned, so the returned request is the only write left for the route under test.
         return Call{"/api/tags", json{{"name", "t"}}, x.h()};
       }},
      {"PUT /api/tags/:id",
       [](World& x) {
         // x.make posts with h(), the owner's headers for workspace w, and returns the new tag's
         // id through id_of.
         return Call{"/api/tags/" + x.make("/api/tags", json{{"name", "t"}}), json{{"name", "u"}}, x.h()};
       }},
      {"DELETE /api/tags/:id",
       [](World& x) {
         return Call{"/api/tags/" + x.make("/api/tags", json{{"name", "t"}}), nullptr, x.h()};
       }},
      {"POST /api/clients",
       [](World& x) {
         return Call{"/api/clients", json{{"name", "Acme"}}, x.h()};
       }},
      {"PUT /api/clients/:id",
       [](World& x) {
         return Call{"/api/clients/" + x.make("/api/clients", json{{"name", "Acme"}}), json{{"vatId", "CZ1"}},
                     x.h()};
       }},
      {"DELETE /api/clients/:id",
       [](World& x) {
         return Call{"/api/clients/" + x.make("/api/clients", json{{"name", "Acme"}}), nullptr, x.h()};
       }},
      {"POST /api/projects",
       [](World& x) {
         return Call{"/api/projects", json{{"name", "q"}}, x.h()};
       }},
      {"PUT /api/projects/:id",
       [](World& x) {
         // The project already exists from world(), so no setup request is needed; the DELETE
         // below removes that same project.
         return Call{"/api/projects/" + x.p, json{{"name", "r"}}, x.h()};
       }},
      {"DELETE /api/projects/:id",
       [](World& x) {
         return Call{"/api/projects/" + x.p, nullptr, x.h()};
       }},
      {"POST /api/workspaces/:id/rates",
       [](World& x) {
         return Call{"/api/workspaces/" + x.w + "/rates",
                     json{{"rate", 5000}, {"effectiveFrom", "2024-01-01"}}, x.h()};
       }},
      {"DELETE /api/workspaces/:id/rates/:rateId",
       [](World& x) {
         // The rate must exist before it can be deleted, so it is posted first to the same
         // workspace path and its id is appended.
         auto id = x.make("/api/workspaces/" + x.w + "/rates",
                          json{{"rate", 5000}, {"effectiveFrom", "2024-01-01"}});
         return Call{"/api/workspaces/" + x.w + "/rates/" + id, nullptr, x.h()};
       }},
      {"POST /api/projects/:id/rate",
       [](World& x) {
         return Call{"/api/projects/" + x.p + "/rate", json{{"rate", 5000}, {"effectiveFrom", "2024-01-01"}},
                     x.h()};
       }},
      {"DELETE /api/projects/:id/rate/:rateId",
       [](World& x) {
         auto id =
             x.make("/api/projects/" + x.p + "/rate", json{{"rate", 5000}, {"effectiveFrom", "2024-01-01"}});
         return Call{"/api/projects/" + x.p + "/rate/" + id, nullptr, x.h()};
       }},
      {"POST /api/projects/:id/rates",
       [](World& x) {
         // Tag-specific project rates need a tagId, so a tag is created first and its id goes into
         // the body.
         auto tag = x.make("/api/tags", json{{"name", "rated"}});
         return Call{"/api/projects/" + x.p + "/rates",
                     json{{"tagId", tag}, {"rate", 5000}, {"effectiveFrom", "2024-01-01"}}, x.h()};
       }},
      {"DELETE /api/projects/:id/rates/:rateId",
       [](World& x) {
         auto tag = x.make("/api/tags", json{{"name", "rated"}});
         auto id = x.make("/api/projects/" + x.p + "/rates",
                          json{{"tagId", tag}, {"rate", 5000}, {"effectiveFrom", "2024-01-01"}});
         return Call{"/api/projects/" + x.p + "/rates/" + id, nullptr, x.h()};
       }},
      {"PUT /api/admin/feature-flags/:id",
       [](World& x) {
         // administrator() promotes the owner and signs in again, giving a copy of the owner's
         // Account with a fresh token.
         auto admin = x.administrator();
         // Flags are the whole service's and the tests share it: the write keeps the flag off,
         // as the other tests expect to find it (a repeat would still move its updated_at).
         return Call{"/api/admin/feature-flags/" + x.flag(admin), json{{"enabled", false}}, admin.auth()};
       }},
      {"POST /api/admin/feature-flags/:id/overrides",
       [](World& x) {
         auto admin = x.administrator();
         // The override targets the member, while the request carries the administrator's token.
         return Call{"/api/admin/feature-flags/" + x.flag(admin) + "/overrides",
                     json{{"userId", x.member.id}, {"enabled", true}}, admin.auth()};
       }},
      {"DELETE /api/admin/feature-flags/:id/overrides/:overrideId",
       [](World& x) {
         auto admin = x.administrator();
         auto path = "/api/admin/feature-flags/" + x.flag(admin) + "/overrides";
         // The override is created with a direct request, not x.make, because make sends h(), the
         // owner's workspace headers, and not the administrator's new token.
         auto id =
             id_of(x.s.request("POST", path, json{{"userId", x.member.id}, {"enabled", true}}, admin.auth()));
         return Call{path + "/" + id, nullptr, admin.auth()};
       }},
      {"POST /api/bug-reports",
       [](World& x) {
         // Sent with the owner's auth() headers, not the workspace headers from h().
         return Call{"/api/bug-reports", json{{"description", "Broken"}, {"pageUrl", "http://x/"}},
                     x.owner.auth()};
       }},
      {"POST /api/approvals",
       [](World& x) {
         // Submitted by the member in workspace w; submitted_week() below posts the same week and
         // returns its id.
         return Call{"/api/approvals", json{{"weekStart", "2024-03-04"}}, x.member.in(x.w)};
       }},
      {"POST /api/approvals/:id/approve",
       [](World& x) {
         // The member submits the week and the owner, through h(), approves it.
         return Call{"/api/approvals/" + x.submitted_week() + "/approve", nullptr, x.h()};
       }},
      {"POST /api/approvals/:id/reject",
       [](World& x) {
         return Call{"/api/approvals/" + x.submitted_week() + "/reject", json{{"comment", "Missing Friday"}},
                     x.h()};
       }},
      {"POST /api/approvals/:id/withdraw",
       [](World& x) {
         // The member withdraws their own submission, so the member's headers are used and not the
         // owner's.
         return Call{"/api/approvals/" + x.submitted_week() + "/withdraw", nullptr, x.member.in(x.w)};
       }},
      {"POST /api/goals",
       [](World& x) {
         return Call{"/api/goals", json{{"type", "daily"}, {"targetSeconds", 3600}}, x.h()};
       }},
      {"DELETE /api/goals/:id",
       [](World& x) {
         return Call{"/api/goals/" + x.make("/api/goals", json{{"type", "daily"}, {"targetSeconds", 3600}}),
                     nullptr, x.h()};
       }},
      {"POST /api/notifications/read-all",
       [](World& x) {
         // Its returned id is discarded; the only effect needed is the notification row it adds
         // for the owner in w.
         x.notification();
         return Call{"/api/notifications/read-all", nullptr, x.owner.auth()};
       }},
      {"POST /api/notifications/:id/read",
       [](World& x) {
         return Call{"/api/notifications/" + x.notification() + "/read", nullptr, x.owner.auth()};
       }},
      {"DELETE /api/workspaces/:id/invitations/:invitationId",
       [](World& x) {
         // invite() signs up a new account, invites it to w and reads the token from the mail;
         // only the invitation id is used here.
         return Call{"/api/workspaces/" + x.w + "/invitations/" + x.invite().id, nullptr, x.h()};
       }},
      {"POST /api/invitations/accept",
       [](World& x) {
         auto i = x.invite();
         // Sent by the invited account, with the token taken from its invitation mail.
         return Call{"/api/invitations/accept", json{{"token", i.token}}, i.who.auth()};
       }},
      {"POST /api/invitations/decline",
       [](World& x) {
         auto i = x.invite();
         return Call{"/api/invitations/decline", json{{"token", i.token}}, i.who.auth()};
       }},
      {"PUT /api/workspaces/:id/members/:userId",
       [](World& x) {
         // x.member was added to w with role "member" in world(), so the owner can change or
         // remove it.
         return Call{"/api/workspaces/" + x.w + "/members/" + x.member.id, json{{"role", "viewer"}}, x.h()};
       }},
      {"DELETE /api/workspaces/:id/members/:userId",
       [](World& x) {
         return Call{"/api/workspaces/" + x.w + "/members/" + x.member.id, nullptr, x.h()};
       }},
      {"POST /api/workspaces",
       [](World& x) {
         // The slug takes the first 8 characters of a random UUID, so each call posts a different
         // slug.
         return Call{"/api/workspaces",
                     json{{"name", "Other"}, {"slug", "o-" + crypto::uuid_v4().substr(0, 8)}},
                     x.owner.auth()};
       }},
      {"PUT /api/workspaces/:id",
       [](World& x) {
         return Call{"/api/workspaces/" + x.w, json{{"name", "Renamed"}}, x.h()};
       }},
      {"DELETE /api/workspaces/:id",
       [](World& x) {
         // Deletes the workspace of this World itself, which the World's other helpers rely on.
         return Call{"/api/workspaces/" + x.w, nullptr, x.h()};
       }},
      {"POST /api/workspaces/:id/leave",
       [](World& x) {
         return Call{"/api/workspaces/" + x.w + "/leave", nullptr, x.member.in(x.w)};
       }},
      {"POST /api/auth/logout",
       [](World& x) {
         // Only the member is signed out, so the owner's token stays untouched.
         return Call{"/api/auth/logout", nullptr, x.member.auth()};
       }},
      {"PUT /api/auth/consent",
       [](World& x) {
         return Call{"/api/auth/consent", json{{"analytics", true}, {"ads", false}}, x.owner.auth()};
       }},
      {"DELETE /api/integrations/:id",
       [](World& x) {
         // integration() inserts an instance row for w straight into the database, with no request
         // and no tracker contact.
         return Call{"/api/integrations/" + x.integration(), nullptr, x.h()};
       }},
      {"PATCH /api/integrations/:id/tag-mappings",
       [](World& x) {
         // The tag id is mapped to an external tag id; the body is keyed by the created tag's id.
         auto tag = x.make("/api/tags", json{{"name", "dev"}});
         return Call{"/api/integrations/" + x.integration() + "/tag-mappings",
                     json{{"tagMappings", {{tag, "9"}}}}, x.h()};
       }},
      {"PATCH /api/integrations/:id/project-mappings",
       [](World& x) {
         // Maps external project "1" to this World's project.
         return Call{"/api/integrations/" + x.integration() + "/project-mappings",
                     json{{"projectMappings", {{"1", x.p}}}}, x.h()};
       }},
      {"PUT /api/time-entries/:id/links/:instanceId",
       [](World& x) {
         return Call{"/api/time-entries/" + x.entry() + "/links/" + x.integration(),
                     json{{"linkType", "issue"},
                          {"externalIssueId", "1"},
                          {"externalIssueKey", "#1"},
                          {"externalIssueTitle", "Login"},
                          {"externalIssueUrl", "https://tracker.test/issues/1"}},
                     x.h()};
       }},
      {"DELETE /api/time-entries/:id/links/:instanceId",
       [](World& x) {
         // Held in variables so the same path serves both the setup PUT and the returned DELETE.
         std::string entry = x.entry(), instance = x.integration();
         auto path = "/api/time-entries/" + entry + "/links/" + instance;
         // The link is created with a direct PUT, since x.make only POSTs; success here is 200,
         // checked below, and not an id.
         auto linked = x.s.request("PUT", path,
                                   json{{"linkType", "issue"},
                                        {"externalIssueId", "1"},
                                        {"externalIssueKey", "#1"},
                                        {"externalIssueTitle", "Login"},
                                        {"externalIssueUrl", "https://tracker.test/issues/1"}},
                                   x.h());
         // A failed link only records a failure; the DELETE is still returned.
         EXPECT_EQ(linked.status, 200) << linked.body;
         return Call{path, nullptr, x.h()};
       }},
      // Routes whose handlers open their own transactions (password hashing, tracker calls).
      {"PUT /api/auth/me",
       [](World& x) {
         return Call{"/api/auth/me", json{{"name", "Renamed Owner"}}, x.owner.auth()};
       }},
      {"PUT /api/auth/password",
       [](World& x) {
         // currentPassword has to match the password sign_up gave the owner, the same one
         // administrator() logs in with.
         return Call{"/api/auth/password",
                     json{{"currentPassword", "correct horse"}, {"newPassword", "battery staple 2"}},
                     x.owner.auth()};
       }},
      {"POST /api/workspaces/:id/invitations",
       [](World& x) {
         // A random address per call, so every run invites an address not yet invited.
         return Call{
             "/api/workspaces/" + x.w + "/invitations",
             json{{"email", "guest-" + crypto::uuid_v4().substr(0, 8) + "@example.com"}, {"role", "member"}},
             x.owner.auth()};
       }},
      // Nothing listens on port 1: the tracker's test fails, which is a successful answer.
      {"POST /api/integrations",
       [](World& x) {
         return Call{"/api/integrations",
                     json{{"integrationId", "redmine"},
                          {"settings", {{"url", "http://127.0.0.1:1"}, {"apiKey", "k"}}}},
                     x.h()};
       }},
      {"PUT /api/integrations/:id",
       [](World& x) {
         // Renames the instance inserted by integration(), so no tracker is contacted while
         // setting up.
         return Call{"/api/integrations/" + x.integration(), json{{"name", "Renamed"}}, x.h()};
       }},
      {"POST /api/integrations/:id/test",
       [](World& x) {
         return Call{"/api/integrations/" + x.integration() + "/test",
                     json{{"settings", {{"url", "http://127.0.0.1:1"}, {"apiKey", "k"}}}}, x.h()};
       }},
      {"POST /api/time-entries/import",
       [](World& x) {
         // One entry with no project and no tags, with empty mapping objects, so the import needs
         // no other records.
         json entry{{"description", "imported"},
                    {"billable", true},
                    {"startTime", "2024-03-04T09:00:00Z"},
                    {"endTime", "2024-03-04T10:00:00Z"},
                    {"projectName", nullptr},
                    {"tagNames", boost::json::array{}}};
         return Call{"/api/time-entries/import",
                     json{{"entries", {entry}},
                          {"projectMappings", boost::json::object{}},
                          {"tagMappings", boost::json::object{}}},
                     x.h()};
       }},
      {"POST /api/time-entries",
       [](World& x) {
         return Call{"/api/time-entries",
                     json{{"description", "done"},
                          {"startTime", "2024-03-04T09:00:00Z"},
                          {"endTime", "2024-03-04T10:00:00Z"}},
                     x.h()};
       }},
      {"POST /api/time-entries/start",
       [](World& x) {
         return Call{"/api/time-entries/start", json{{"description", "now"}}, x.h()};
       }},
      {"POST /api/time-entries/stop",
       [](World& x) {
         // Stopping needs a running timer, so one is started first; id_of checks the start
         // succeeded and its id is dropped.
         id_of(x.s.request("POST", "/api/time-entries/start", json{{"description", "now"}}, x.h()));
         return Call{"/api/time-entries/stop", nullptr, x.h()};
       }},
      {"PUT /api/time-entries/:id",
       [](World& x) {
         return Call{"/api/time-entries/" + x.entry(), json{{"description", "changed"}}, x.h()};
       }},
      {"DELETE /api/time-entries/:id",
       [](World& x) {
         return Call{"/api/time-entries/" + x.entry(), nullptr, x.h()};
       }},
      {"POST /api/scheduled-entries",
       [](World& x) {
         // The times lie in 2030, while the time entries above use 2024.
         return Call{"/api/scheduled-entries",
                     json{{"description", "plan"},
                          {"startTime", "2030-03-04T09:00:00Z"},
                          {"endTime", "2030-03-04T10:00:00Z"}},
                     x.h()};
       }},
      {"PUT /api/scheduled-entries/:id",
       [](World& x) {
         auto id = x.make("/api/scheduled-entries", json{{"description", "plan"},
                                                         {"startTime", "2030-03-04T09:00:00Z"},
                                                         {"endTime", "2030-03-04T10:00:00Z"}});
         return Call{"/api/scheduled-entries/" + id, json{{"description", "moved"}}, x.h()};
       }},
      {"DELETE /api/scheduled-entries/:id",
       [](World& x) {
         auto id = x.make("/api/scheduled-entries", json{{"description", "plan"},
                                                         {"startTime", "2030-03-04T09:00:00Z"},
                                                         {"endTime", "2030-03-04T10:00:00Z"}});
         return Call{"/api/scheduled-entries/" + id, nullptr, x.h()};
       }},
  };
  // Returned by reference to the static table, so it stays valid for the whole program.
  return all;
}

// Order matters: w must be set before x.make is called, because make sends h(), which uses w.
World world(TestService& s) {
  // Two new accounts become the owner and the member; w and p start empty and are filled below.
  World x{s, sign_up(s), sign_up(s), {}, {}};
  x.w = id_of(s.request("POST", "/api/workspaces",
                        json{{"name", "Team"}, {"slug", "team-" + crypto::uuid_v4().substr(0, 8)}},
                        x.owner.auth()));
  // The member joins w with role "member", which the member-change, leave, approval and override
  // fixtures depend on.
  add_member(s, x.w, x.member.id, "member");
  // The project is made in w through the owner's headers and its id kept in p.
  x.p = x.make("/api/projects", json{{"name", "P"}});
  return x;
}

}  // namespace chronavel::testing
