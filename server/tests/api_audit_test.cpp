// The workspace's log of changes: every write route leaves exactly one event of its kind, written
// with the change; members read only their own entries' history; pages of the log hold still
// while events are added; no secret reaches it.
#include <atomic>
#include <set>
#include <thread>

#include <boost/asio.hpp>

#include "write_fixtures.hpp"

namespace chronavel::testing {
namespace {

namespace asio = boost::asio;

// Parameterized by database backend: the INSTANTIATE_TEST_SUITE_P at the end of the file runs each
// test below once for every entry of backends().
class AuditLog : public BackendTest {};

// The kind of event each write route leaves; a write route in neither this table nor the one
// below fails the test, so a new route cannot ship without its event.
const std::map<std::string, std::string>& kinds() {
  // Keys are the method, a space and the path with placeholders such as :id, the same string the
  // coverage test builds from each route. Several routes share one kind: the three rate-creating
  // routes all give rate.created, and both mapping PATCHes give integration.updated. The map is
  // built once, on the first call, and handed out by reference.
  static const std::map<std::string, std::string> all = {
      {"POST /api/tags", "tag.created"},
      {"PUT /api/tags/:id", "tag.updated"},
      {"DELETE /api/tags/:id", "tag.deleted"},
      {"POST /api/clients", "client.created"},
      {"PUT /api/clients/:id", "client.updated"},
      {"DELETE /api/clients/:id", "client.deleted"},
      {"POST /api/projects", "project.created"},
      {"PUT /api/projects/:id", "project.updated"},
      {"DELETE /api/projects/:id", "project.deleted"},
      {"POST /api/workspaces/:id/rates", "rate.created"},
      {"DELETE /api/workspaces/:id/rates/:rateId", "rate.deleted"},
      {"POST /api/projects/:id/rate", "rate.created"},
      {"DELETE /api/projects/:id/rate/:rateId", "rate.deleted"},
      {"POST /api/projects/:id/rates", "rate.created"},
      {"DELETE /api/projects/:id/rates/:rateId", "rate.deleted"},
      {"POST /api/goals", "goal.created"},
      {"POST /api/approvals", "approval.submitted"},
      {"POST /api/approvals/:id/approve", "approval.approved"},
      {"POST /api/approvals/:id/reject", "approval.rejected"},
      {"POST /api/approvals/:id/withdraw", "approval.withdrawn"},
      {"DELETE /api/goals/:id", "goal.deleted"},
      {"POST /api/workspaces/:id/invitations", "invitation.created"},
      {"DELETE /api/workspaces/:id/invitations/:invitationId", "invitation.revoked"},
      {"POST /api/invitations/accept", "invitation.accepted"},
      {"POST /api/invitations/decline", "invitation.declined"},
      {"PUT /api/workspaces/:id/members/:userId", "member.role_changed"},
      {"DELETE /api/workspaces/:id/members/:userId", "member.removed"},
      {"POST /api/workspaces/:id/leave", "member.left"},
      {"POST /api/workspaces", "workspace.created"},
      {"PUT /api/workspaces/:id", "workspace.updated"},
      {"POST /api/integrations", "integration.created"},
      {"PUT /api/integrations/:id", "integration.updated"},
      {"DELETE /api/integrations/:id", "integration.deleted"},
      {"PATCH /api/integrations/:id/tag-mappings", "integration.updated"},
      {"PATCH /api/integrations/:id/project-mappings", "integration.updated"},
      {"PUT /api/time-entries/:id/links/:instanceId", "time_entry.linked"},
      {"DELETE /api/time-entries/:id/links/:instanceId", "time_entry.unlinked"},
      {"POST /api/time-entries/import", "time_entry.imported"},
      {"POST /api/time-entries", "time_entry.created"},
      {"POST /api/time-entries/start", "time_entry.started"},
      {"POST /api/time-entries/stop", "time_entry.stopped"},
      {"PUT /api/time-entries/:id", "time_entry.updated"},
      {"DELETE /api/time-entries/:id", "time_entry.deleted"},
      {"POST /api/scheduled-entries", "scheduled_entry.created"},
      {"PUT /api/scheduled-entries/:id", "scheduled_entry.updated"},
      {"DELETE /api/scheduled-entries/:id", "scheduled_entry.deleted"},
  };
  return all;
}

// Write routes that change no workspace's data: the caller's own account, the whole service's
// settings, reads sent by POST for their size, and checks that store nothing.
const std::set<std::string>& outside_workspaces() {
  // Keys use the same format as kinds(), and these routes are skipped before any world is built.
  // DELETE /api/workspaces/:id is in neither table; the coverage test handles it by name.
  static const std::set<std::string> all = {
      "POST /api/auth/register",
      "POST /api/auth/login",
      "POST /api/auth/logout",
      "PUT /api/auth/me",
      "PUT /api/auth/password",
      "POST /api/auth/forgot-password",
      "POST /api/auth/reset-password",
      "PUT /api/auth/consent",
      "PUT /api/admin/feature-flags/:id",
      "POST /api/admin/feature-flags/:id/overrides",
      "DELETE /api/admin/feature-flags/:id/overrides/:overrideId",
      "POST /api/bug-reports",
      "POST /api/notifications/read-all",
      "POST /api/notifications/:id/read",
      "POST /api/reports/export-pdf",
      "POST /api/integrations/:id/test",
  };
  return all;
}

// A tracker that accepts every connection test, so a connection can be created.
class AcceptingTracker {
 public:
  // Binding to port 0 lets the system pick a free port, which url() reads back. The worker serves
  // one connection per pass: it reads up to the blank line that ends the headers, answers a fixed
  // 200 JSON body with Connection: close, and the socket closes as it leaves scope. Read and write
  // errors are not checked, so a reply is attempted either way.
  AcceptingTracker() : acceptor_(ioc_, {asio::ip::make_address("127.0.0.1"), 0}) {
    thread_ = std::thread([this] {
      while (!stop_) {
        asio::ip::tcp::socket s(ioc_);
        boost::system::error_code ec;
        acceptor_.accept(s, ec);
        // Ends the loop on an accept error or once the destructor has set stop_.
        if (ec || stop_) break;
        asio::streambuf head;
        asio::read_until(s, head, "\r\n\r\n", ec);
        std::string body = R"({"user":{"id":1}})";
        std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        asio::write(s, asio::buffer(reply), ec);
      }
    });
  }
  // The worker sits blocked in accept, so setting stop_ alone would never end it. The poke
  // connection wakes accept, the loop sees stop_ and breaks, and join returns. stop_ must be set
  // before connecting, or the worker would answer the poke and block again.
  ~AcceptingTracker() {
    stop_ = true;
    boost::system::error_code ec;
    asio::ip::tcp::socket poke(ioc_);
    poke.connect(acceptor_.local_endpoint(), ec);
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()); }

 private:
  // ioc_ is declared before acceptor_ because members are built in declaration order and acceptor_
  // is constructed on ioc_.
  asio::io_context ioc_;
  asio::ip::tcp::acceptor acceptor_;
  // Atomic because the worker thread reads it while the destructor writes it from another thread.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// One row of audit_events as the tests read it. has_before and has_after say whether before_json
// and after_json were non-null, and actor_id is empty when the row has no actor.
struct Event {
  std::string workspace_id, actor_id, via, kind, subject_type, subject_id;
  bool has_before = false, has_after = false;
};

// Counts the rows of every workspace, so callers compare the count before and after their own
// requests.
long long event_count(TestService& s) {
  return s.db().read([&](soci::session& db) {
    long long n = 0;
    db << "SELECT COUNT(*) FROM audit_events", soci::into(n);
    return n;
  });
}

// Every event of the log, in no order.
std::vector<Event> all_events(TestService& s) {
  // One Event is bound to the statement, overwritten on every fetch and then copied into the
  // result. The indicators turn null columns into flags. A null actor is cleared so it reads as
  // empty instead of keeping what e held from the previous row.
  return s.db().read([&](soci::session& db) {
    Event e;
    soci::indicator actor_ind, before_ind, after_ind;
    std::string before, after;
    soci::statement st =
        (db.prepare << "SELECT workspace_id, actor_id, via, kind, subject_type, subject_id, before_json, "
                       "after_json FROM audit_events",
         soci::into(e.workspace_id), soci::into(e.actor_id, actor_ind), soci::into(e.via), soci::into(e.kind),
         soci::into(e.subject_type), soci::into(e.subject_id), soci::into(before, before_ind),
         soci::into(after, after_ind));
    st.execute();
    std::vector<Event> all;
    while (st.fetch()) {
      e.has_before = before_ind == soci::i_ok;
      e.has_after = after_ind == soci::i_ok;
      if (actor_ind != soci::i_ok) e.actor_id.clear();
      all.push_back(e);
    }
    return all;
  });
}

// For each non-GET route outside the skip list, runs its fixture request on a fresh world. It then
// checks that exactly one new row appeared, with the mapped kind, a matching subject type, an
// actor, the right channel, and the before/after snapshots its verb implies.
TEST_P(AuditLog, EveryWriteRouteLeavesExactlyOneEventOfItsKind) {
  auto& s = svc();
  // Lives for the whole loop so its port is still open when the integration-creating route comes
  // up.
  AcceptingTracker tracker;
  int covered = 0;
  for (const auto& route : s.routes()) {
    if (std::string_view(route.method) == "GET") continue;
    // Forms the same key as the tables, e.g. PUT and /api/tags/:id give PUT /api/tags/:id.
    std::string name = std::string(route.method) + " " + route.path;
    SCOPED_TRACE(name);
    if (outside_workspaces().count(name)) continue;
    // Built anew for each route, so nothing an earlier route deleted or changed can affect the
    // next one.
    World x = world(s);
    // A deleted workspace cannot be checked by a new row, since its events go with it. The rename
    // first gives the workspace an event of its own; after the delete, the count for its id must
    // fall to zero.
    if (name == "DELETE /api/workspaces/:id") {
      ASSERT_EQ(s.request("PUT", "/api/workspaces/" + x.w, json{{"name", "Logged"}}, x.h()).status, 200);
      ASSERT_EQ(s.request("DELETE", "/api/workspaces/" + x.w, "", x.h()).status, 200);
      long long left = s.db().read([&](soci::session& db) {
        // Starts at -1 so a read that fills nothing cannot pass as an empty log.
        long long n = -1;
        db << "SELECT COUNT(*) FROM audit_events WHERE workspace_id = :w", soci::into(n), soci::use(x.w);
        return n;
      });
      EXPECT_EQ(left, 0) << "a deleted workspace's log goes with it";
      ++covered;
      continue;
    }
    auto kind = kinds().find(name);
    auto fixture = fixtures().find(name);
    // A route missing from either table is a failure, but the loop goes on so one run reports
    // every unlisted route.
    if (kind == kinds().end() || fixture == fixtures().end()) {
      ADD_FAILURE() << "a write route without its event kind or request in this test's tables: " << name;
      continue;
    }
    Call call = fixture->second(x);
    // The shared request meets a closed port, whose failed test stores nothing; here the
    // connection is made, as a change needs.
    if (name == "POST /api/integrations")
      call.body.as_object()["settings"].as_object()["url"] = tracker.url();
    // Both snapshots are taken after wait_for_mail, on either side of the single request, so the
    // rows that differ between them belong to that request.
    s.wait_for_mail();
    auto before = all_events(s);
    // A null fixture body is sent as an empty string, not as the text null.
    auto r = s.request(route.method, call.path,
                       call.body.is_null() ? std::string() : boost::json::serialize(call.body), call.headers);
    // Any success status counts, whether 200, 201 or 204.
    ASSERT_LT(r.status, 300) << r.body;
    s.wait_for_mail();
    auto after = all_events(s);
    ASSERT_EQ(after.size(), before.size() + 1) << "events written by this one request";
    // The new event is the one not there before (rows have no order of their own).
    std::multiset<std::string> seen;
    // Rows are keyed by workspace, kind and subject, and the multiset keeps duplicates, since one
    // subject can have two events of the same kind. Each later row cancels one matching key, and
    // the row left unmatched is the new event. Example: before {A, A, B}, after {B, A, C, A}: B, A
    // and A each erase a copy, C finds none and becomes added.
    for (const auto& e : before) seen.insert(e.workspace_id + e.kind + e.subject_id);
    const Event* added = nullptr;
    for (const auto& e : after)
      if (auto it = seen.find(e.workspace_id + e.kind + e.subject_id); it != seen.end())
        seen.erase(it);
      else
        added = &e;
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->kind, kind->second);
    // The kind must start with the subject type and a dot, e.g. subject time_entry for
    // time_entry.linked. Events whose subject type is import are exempt.
    EXPECT_TRUE(added->kind.rfind(added->subject_type + ".", 0) == 0 || added->subject_type == "import")
        << added->subject_type;
    EXPECT_FALSE(added->actor_id.empty());
    // Only the import route records the import channel; every other route must record pages.
    EXPECT_EQ(added->via, name == "POST /api/time-entries/import" ? "import" : "pages");
    // Takes the verb after the first dot, e.g. member.role_changed gives role_changed, and the
    // verb picks the snapshot rules below. Verbs such as linked, submitted or accepted fall in no
    // group, so their snapshots are not checked.
    auto what = kind->second.substr(kind->second.find('.') + 1);
    // Nothing existed before a creation, so there is no before snapshot.
    if (what == "created" || what == "started" || what == "imported") {
      EXPECT_FALSE(added->has_before);
    }
    // Nothing remains after a removal, so there is no after snapshot.
    if (what == "deleted" || what == "removed" || what == "left" || what == "revoked") {
      EXPECT_FALSE(added->has_after);
    }
    // A change of state keeps both sides so a reader can compare them.
    if (what == "updated" || what == "stopped" || what == "role_changed" || what == "approved" ||
        what == "rejected" || what == "withdrawn") {
      EXPECT_TRUE(added->has_before);
      EXPECT_TRUE(added->has_after);
    }
    ++covered;
  }
  // Guards against a run that passes by checking too few routes, for example if routes() returned
  // a short list or most names were skipped.
  EXPECT_GT(covered, 38);
}

TEST_P(AuditLog, AChangeThatFailsLeavesNoEvent) {
  auto& s = svc();
  World x = world(s);
  // The baseline is read before x.entry() is evaluated inside the second request's arguments, so
  // that entry's creation is the one row expected.
  auto n = event_count(s);
  // Refused after the handler ran its checks: a taken name, an unknown project.
  EXPECT_EQ(s.request("POST", "/api/projects", json{{"name", "P"}}, x.h()).status, 409);
  EXPECT_EQ(s.request("PUT", "/api/time-entries/" + x.entry(), json{{"projectId", "nope"}}, x.h()).status,
            400);
  EXPECT_EQ(event_count(s), n + 1) << "only the entry made for the update is logged";
}

// The query follows a question mark only when it is non-empty, e.g. ("w1", "limit=3") gives
// /api/workspaces/w1/audit?limit=3.
std::string audit_path(const std::string& w, const std::string& query = "") {
  return "/api/workspaces/" + w + "/audit" + (query.empty() ? "" : "?" + query);
}

TEST_P(AuditLog, UpdatesShowTheFieldsBeforeAndAfterAndMembersReadOnlyTheirOwnEntries) {
  auto& s = svc();
  World x = world(s);
  Account viewer = sign_up(s);
  add_member(s, x.w, viewer.id, "viewer");
  // Created by the member, so this entry is the member's own and its history is theirs to read.
  auto mine = create(x.member, "/api/time-entries",
                     json{{"description", "draft"},
                          {"startTime", "2024-03-04T09:00:00Z"},
                          {"endTime", "2024-03-04T10:00:00Z"}},
                     x.w);
  ASSERT_EQ(
      s.request("PUT", "/api/time-entries/" + mine, json{{"description", "final"}}, x.member.in(x.w)).status,
      200);
  auto theirs = x.entry();

  // Filtered to one subject and returned newest first: the update at index 0, the creation at
  // index 1.
  auto history =
      s.request("GET", audit_path(x.w, "subjectType=time_entry&subjectId=" + mine), "", x.member.auth());
  ASSERT_EQ(history.status, 200) << history.body;
  auto events = history.json().at("events").as_array();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].at("kind"), "time_entry.updated");
  EXPECT_EQ(events[0].at("before").at("description"), "draft");
  EXPECT_EQ(events[0].at("after").at("description"), "final");
  EXPECT_EQ(std::string(events[0].at("actorId").as_string()), x.member.id);
  EXPECT_EQ(events[0].at("via"), "pages");
  EXPECT_EQ(events[1].at("kind"), "time_entry.created");
  EXPECT_TRUE(events[1].at("before").is_null());

  // Deleted, the entry's history stays its owner's to read.
  ASSERT_EQ(s.request("DELETE", "/api/time-entries/" + mine, "", x.member.in(x.w)).status, 200);
  auto kept =
      s.request("GET", audit_path(x.w, "subjectType=time_entry&subjectId=" + mine), "", x.member.auth());
  // Creation, update and deletion make three events for the deleted subject.
  EXPECT_EQ(kept.json().at("events").as_array().size(), 3u);

  // Of the rest of the log a member reads nothing: not someone else's entry, not the projects.
  auto read = [&](const Account& who, const std::string& query) {
    auto r = s.request("GET", audit_path(x.w, query), "", who.auth());
    EXPECT_EQ(r.status, 200) << query << ": " << r.body;
    std::vector<std::string> kinds;
    for (const auto& e : r.json().at("events").as_array()) {
      EXPECT_EQ(std::string(e.at("subjectId").as_string()), mine) << query;
      kinds.push_back(std::string(e.at("kind").as_string()));
    }
    return kinds.size();
  };
  EXPECT_EQ(read(x.member, "subjectType=time_entry&subjectId=" + theirs), 0u);
  EXPECT_EQ(read(x.member, "subjectType=project"), 0u);
  EXPECT_EQ(read(x.member, ""), 3u) << "unfiltered, only the member's own entries";
  // The viewer belongs to the workspace but owns no entries, so it reads nothing. A stranger
  // outside the workspace gets 403.
  EXPECT_EQ(read(viewer, ""), 0u);
  EXPECT_EQ(s.request("GET", audit_path(x.w), "", sign_up(s).auth()).status, 403);

  // Owners read everything, filtered.
  auto by_member = s.request("GET", audit_path(x.w, "actorId=" + x.member.id), "", x.owner.auth());
  ASSERT_EQ(by_member.status, 200) << by_member.body;
  EXPECT_EQ(by_member.json().at("events").as_array().size(), 3u);
  // The world's one project event, whose after snapshot carries its name P.
  auto projects = s.request("GET", audit_path(x.w, "subjectType=project"), "", x.owner.auth()).json();
  ASSERT_EQ(projects.at("events").as_array().size(), 1u);
  EXPECT_EQ(projects.at("events").at(0).at("after").at("name"), "P");
  // A start date far in the future leaves no event to return.
  auto future = s.request("GET", audit_path(x.w, "from=2999-01-01T00:00:00Z"), "", x.owner.auth()).json();
  EXPECT_TRUE(future.at("events").as_array().empty());
  // An unreadable cursor is refused with 400 instead of being ignored.
  EXPECT_EQ(s.request("GET", audit_path(x.w, "cursor=garbage"), "", x.owner.auth()).status, 400);

  // No route changes or deletes an event.
  for (const char* method : {"PUT", "DELETE", "POST"})
    EXPECT_EQ(s.request(method, audit_path(x.w), "{}", x.owner.auth()).status, 405) << method;
}

TEST_P(AuditLog, AnAdminsChangeInAClosedPeriodIsMarked) {
  auto& s = svc();
  World x = world(s);
  auto old = x.entry();  // 4 March 2024
  // The lock is set after the entry exists, so the entry's creation predates the lock.
  ASSERT_EQ(s.request("PUT", "/api/workspaces/" + x.w, json{{"lockedBefore", "2025-01-01"}}, x.h()).status,
            200);
  ASSERT_EQ(s.request("PUT", "/api/time-entries/" + old, json{{"description", "late fix"}}, x.h()).status,
            200);
  auto fresh =
      s.request("POST", "/api/time-entries",
                json{{"startTime", "2025-03-04T09:00:00Z"}, {"endTime", "2025-03-04T10:00:00Z"}}, x.h());
  ASSERT_EQ(fresh.status, 201);
  // Returns the newest three time-entry events: the fresh 2025 entry's creation, the update to the
  // locked 2024 entry, and that entry's creation. Only the update was made while its entry lay
  // before lockedBefore.
  auto log = s.request("GET", audit_path(x.w, "subjectType=time_entry&limit=3"), "", x.owner.auth()).json();
  auto events = log.at("events").as_array();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].at("closedPeriod"), false) << "an entry in the open period";
  EXPECT_EQ(events[1].at("kind"), "time_entry.updated");
  EXPECT_EQ(events[1].at("closedPeriod"), true);
  EXPECT_EQ(events[2].at("closedPeriod"), false) << "made before the lock";
  // The newest workspace event is the lock setting: after holds the date, and before held none.
  auto settings = s.request("GET", audit_path(x.w, "subjectType=workspace"), "", x.owner.auth()).json();
  EXPECT_EQ(settings.at("events").at(0).at("after").at("lockedBefore"), "2025-01-01");
  EXPECT_TRUE(settings.at("events").at(0).at("before").at("lockedBefore").is_null());
}

TEST_P(AuditLog, PagesFollowTheCursorWithoutRepeatsWhileEventsAreAdded) {
  auto& s = svc();
  World x = world(s);
  // Seven tags give seven tag.created events in this workspace.
  for (int i = 0; i < 7; ++i) x.make("/api/tags", json{{"name", "t" + std::to_string(i)}});
  // A limit of 200 returns all seven on one page, so no cursor follows.
  auto all = s.request("GET", audit_path(x.w, "subjectType=tag&limit=200"), "", x.owner.auth()).json();
  ASSERT_EQ(all.at("events").as_array().size(), 7u);
  EXPECT_TRUE(all.at("nextCursor").is_null());

  std::vector<std::string> paged;
  std::string cursor;
  // With limit 3, the seven events take pages of 3, 3 and 1, and the last page has a null cursor.
  // The bound of 10 only stops a cursor that never ends. A tag made after each page is newer than
  // every cursor, so pages moving towards older events must never show it.
  for (int page = 0; page < 10; ++page) {
    auto r = s.request(
        "GET", audit_path(x.w, "subjectType=tag&limit=3" + (cursor.empty() ? "" : "&cursor=" + cursor)), "",
        x.owner.auth());
    ASSERT_EQ(r.status, 200) << r.body;
    auto body = r.json();
    for (const auto& e : body.at("events").as_array()) paged.push_back(std::string(e.at("id").as_string()));
    // Newer events arrive between the pages.
    x.make("/api/tags", json{{"name", "later" + std::to_string(page)}});
    if (body.at("nextCursor").is_null()) break;
    cursor = std::string(body.at("nextCursor").as_string());
  }
  std::vector<std::string> expected;
  for (const auto& e : all.at("events").as_array()) expected.push_back(std::string(e.at("id").as_string()));
  EXPECT_EQ(paged, expected) << "newest first, each once, none of the later ones";
}

// The secret is written into the stored settings directly rather than through the API. Each
// following write then logs the integration or an invitation. Neither the secret nor the
// invitation token may appear in the log, whether as served or as stored.
TEST_P(AuditLog, NoSecretReachesTheLog) {
  auto& s = svc();
  World x = world(s);
  const std::string secret = "audit-secret-" + crypto::uuid_v4();
  std::string id = x.integration();
  s.db().write([&](soci::session& db) {
    std::string settings = R"({"url":"http://127.0.0.1:1","apiKey":")" + secret + R"("})";
    db << "UPDATE integration_instances SET settings = :s WHERE id = :i", soci::use(settings), soci::use(id);
  });
  ASSERT_EQ(s.request("PUT", "/api/integrations/" + id, json{{"name", "Renamed"}}, x.h()).status, 200);
  ASSERT_EQ(s.request("PATCH", "/api/integrations/" + id + "/project-mappings",
                      json{{"projectMappings", {{"1", x.p}}}}, x.h())
                .status,
            200);
  auto invited = x.invite();
  ASSERT_EQ(
      s.request("POST", "/api/invitations/accept", json{{"token", invited.token}}, invited.who.auth()).status,
      200);
  ASSERT_EQ(s.request("DELETE", "/api/integrations/" + id, "", x.h()).status, 200);

  auto log = s.request("GET", audit_path(x.w, "limit=200"), "", x.owner.auth());
  ASSERT_EQ(log.status, 200);
  EXPECT_GE(log.json().at("events").as_array().size(), 6u);
  // Concatenates every before and after snapshot stored for the workspace; a null column adds
  // nothing.
  std::string stored = s.db().read([&](soci::session& db) {
    std::string all, before, after;
    soci::indicator bi, ai;
    soci::statement st =
        (db.prepare << "SELECT before_json, after_json FROM audit_events WHERE workspace_id = :w",
         soci::into(before, bi), soci::into(after, ai), soci::use(x.w));
    st.execute();
    while (st.fetch()) all += (bi == soci::i_ok ? before : "") + (ai == soci::i_ok ? after : "");
    return all;
  });
  // Checking both the response and the raw rows stops a secret that is stored but hidden on read
  // from passing.
  for (const auto& text : {log.body, stored}) {
    EXPECT_EQ(text.find(secret), std::string::npos);
    EXPECT_EQ(text.find(invited.token), std::string::npos);
  }
  // Proves the stored text holds the snapshots at all, so the absent-secret checks cannot pass on
  // empty data.
  EXPECT_NE(stored.find("Renamed"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Backends, AuditLog, ::testing::ValuesIn(backends()));

}  // namespace
}  // namespace chronavel::testing
