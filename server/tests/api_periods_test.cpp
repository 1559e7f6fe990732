// Closed periods: a lock date and submitted weeks keep members' past entries as they are, while
// owners and admins may still correct them.
#include <functional>

#include <date/date.h>

#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "core/local_time.hpp"
#include "test_support.hpp"
#include "workspaces/locks.hpp"

namespace chronavel::testing {
namespace {

using boost::json::value;

// Refusals are checked against these texts through message(). kLocked names the same date that the
// tests set as lockedBefore, so it only fits a workspace locked at 2024-03-01.
constexpr const char* kLocked = "Entries before 2024-03-01 are locked.";
constexpr const char* kSubmitted = "This week is submitted for approval.";

// Takes statusMessage from a JSON object answer. When the body is not an object, or the field is
// absent or not a string, the whole body comes back instead, so a failed expectation still prints
// what the service said.
std::string message(const Reply& r) {
  auto answer = r.json();
  const auto* text = answer.is_object() ? answer.as_object().if_contains("statusMessage") : nullptr;
  return text && text->is_string() ? std::string(text->as_string()) : r.body;
}

// Each TEST_P runs once per backend that backends() yields, and every helper here goes through the
// same svc() of that run.
class PeriodsApi : public BackendTest {
 protected:
  // A team workspace of `owner` with `member` in it.
  std::string team(const Account& owner) {
    // The slug ends in the first eight characters of a fresh UUID, so several team workspaces made
    // in one service get different slugs.
    auto r = svc().request(
        "POST", "/api/workspaces",
        value{{"name", "Closed books"}, {"slug", "closed-" + crypto::uuid_v4().substr(0, 8)}}, owner.auth());
    EXPECT_EQ(r.status, 201) << r.body;
    return std::string(r.json().at("id").as_string());
  }
  // Plants an entry with insert_entry rather than a request, which is how the tests put entries
  // before 2024-03-01 even after the lock is set. An empty end gives one hour after the start:
  // 09:00Z gives 10:00Z, 3 600 000 ms later. std::nullopt leaves the end unset, as a running
  // timer, and any other text is parsed as the end.
  std::string entry(const std::string& w, const Account& who, const std::string& start,
                    std::optional<std::string> end = "") {
    std::optional<Millis> to;
    if (end && !end->empty()) to = parse_iso8601(*end);
    if (end && end->empty()) to = *parse_iso8601(start) + 3600'000;
    return insert_entry(svc(), {w, who.id, "", {}, *parse_iso8601(start), to, true, "work"});
  }
  // Every entry of the person in the workspace, as stored: what a refused write must leave alone.
  std::string entries_of(const std::string& w, const Account& who) {
    // limit=10000 keeps every entry on one page, and memberId narrows the list to this person.
    auto r = svc().request("GET", "/api/time-entries?limit=10000&memberId=" + who.id, "", who.in(w));
    EXPECT_EQ(r.status, 200) << r.body;
    // The list is serialized, so comparing a snapshot taken before a write with one taken after it
    // checks every field of every entry at once.
    return boost::json::serialize(r.json().at("entries"));
  }
  // The account comes from the caller; the settings test also sends a plain member here to get
  // 403.
  Reply lock(const std::string& w, const Account& owner, const value& body) {
    return svc().request("PUT", "/api/workspaces/" + w, body, owner.auth());
  }
};

// One write into (or out of) the closed past; `open` and `closed` are entries of its author.
struct Write {
  // Shown through SCOPED_TRACE, so a failing expectation says which write it was.
  const char* name;
  // Receives the ids of two entries already stored for the author: open starts on 2024-03-05,
  // after the lock, and closed on 2024-02-10, before it. Writes that make their own entry ignore
  // both.
  std::function<Reply(TestService&, const Headers&, const std::string& open, const std::string& closed)> send;
};

// Each write touches time before 2024-03-01 in a different way. The list is built once and kept.
// Import must stay last, because the first test reaches it through writes().back() to check the
// number of the failing entry.
const std::vector<Write>& writes() {
  static const std::vector<Write> all = {
      {"create",
       [](TestService& s, const Headers& h, const std::string&, const std::string&) {
         // A new entry that starts and ends on 20 February, wholly inside the locked range.
         return s.request("POST", "/api/time-entries",
                          value{{"startTime", "2024-02-20T09:00:00Z"}, {"endTime", "2024-02-20T10:00:00Z"}},
                          h);
       }},
      {"update of start",
       [](TestService& s, const Headers& h, const std::string&, const std::string& closed) {
         // Only the start moves, and it stays in February, so the entry is locked both before and
         // after.
         return s.request("PUT", "/api/time-entries/" + closed, value{{"startTime", "2024-02-10T08:30:00Z"}},
                          h);
       }},
      {"update of end",
       [](TestService& s, const Headers& h, const std::string&, const std::string& closed) {
         return s.request("PUT", "/api/time-entries/" + closed, value{{"endTime", "2024-02-10T12:00:00Z"}},
                          h);
       }},
      {"update of description",
       [](TestService& s, const Headers& h, const std::string&, const std::string& closed) {
         return s.request("PUT", "/api/time-entries/" + closed, value{{"description", "changed"}}, h);
       }},
      {"move from open into locked",
       [](TestService& s, const Headers& h, const std::string& open, const std::string&) {
         // The entry starts after the lock but would land on 28 February.
         return s.request("PUT", "/api/time-entries/" + open,
                          value{{"startTime", "2024-02-28T09:00:00Z"}, {"endTime", "2024-02-28T10:00:00Z"}},
                          h);
       }},
      {"move from locked into open",
       [](TestService& s, const Headers& h, const std::string&, const std::string& closed) {
         // The target day, 6 March, is open; the write is still expected to be refused, because
         // the entry it changes lies before the lock.
         return s.request("PUT", "/api/time-entries/" + closed,
                          value{{"startTime", "2024-03-06T09:00:00Z"}, {"endTime", "2024-03-06T10:00:00Z"}},
                          h);
       }},
      {"delete",
       [](TestService& s, const Headers& h, const std::string&, const std::string& closed) {
         return s.request("DELETE", "/api/time-entries/" + closed, "", h);
       }},
      {"start with a past start time",
       [](TestService& s, const Headers& h, const std::string&, const std::string&) {
         // 23:00 UTC on 29 February is still before the lock date, though it is the last hour
         // before it.
         return s.request("POST", "/api/time-entries/start", value{{"startTime", "2024-02-29T23:00:00Z"}}, h);
       }},
      {"import",
       [](TestService& s, const Headers& h, const std::string&, const std::string&) {
         // The first entry, on 4 March, is open and the second, on 27 February, is locked. The
         // whole import is expected to be refused, and the unchanged snapshot shows the open entry
         // was not stored either.
         return s.request("POST", "/api/time-entries/import",
                          value{{"entries",
                                 {{{"description", "fine"},
                                   {"startTime", "2024-03-04T09:00:00Z"},
                                   {"endTime", "2024-03-04T10:00:00Z"}},
                                  {{"description", "late"},
                                   {"startTime", "2024-02-27T09:00:00Z"},
                                   {"endTime", "2024-02-27T10:00:00Z"}}}}},
                          h);
       }},
  };
  return all;
}

// A member sends each write of writes(). Every one must answer 409 with the lock text, leave the
// member's entries as they were and leave no timer running.
TEST_P(PeriodsApi, EveryWriteOfAMemberIntoALockedPeriodIsRefusedAndChangesNothing) {
  auto owner = sign_up(svc(), "Olga");
  auto w = team(owner);
  ASSERT_EQ(lock(w, owner, value{{"lockedBefore", "2024-03-01"}}).status, 200);
  for (const auto& write : writes()) {
    SCOPED_TRACE(write.name);
    // A fresh member per write, so a write that got through would not change the entries the next
    // write starts from.
    auto member = sign_up(svc(), "Milan");
    add_member(svc(), w, member.id, "member");
    auto open = entry(w, member, "2024-03-05T09:00:00Z");
    auto closed = entry(w, member, "2024-02-10T09:00:00Z");
    auto before = entries_of(w, member);
    auto r = write.send(svc(), member.in(w), open, closed);
    EXPECT_EQ(r.status, 409) << r.body;
    auto text = message(r);
    EXPECT_NE(text.find(kLocked), std::string::npos) << text;
    EXPECT_EQ(entries_of(w, member), before);
    // A body of null means no running timer, so a refused start or import did not leave one
    // behind.
    EXPECT_EQ(svc().request("GET", "/api/time-entries/current", "", member.auth()).body, "null");
  }
  // The import names the entry that made it fail.
  auto member = sign_up(svc(), "Mia");
  add_member(svc(), w, member.id, "member");
  // The import makes its own entries, so no ids are passed. The number in the message counts
  // entries from 1, and the late entry is the second.
  auto r = writes().back().send(svc(), member.in(w), "", "");
  EXPECT_EQ(message(r), std::string("Entry 2: ") + kLocked);
}

// The timer starts on 29 February at 20:00 UTC, and the lock is set afterwards. Stopping it would
// give a locked entry its end. Starting another while it runs is refused with the same text, and
// neither call changes the snapshot.
TEST_P(PeriodsApi, StoppingATimerThatStartedInALockedPeriodIsRefused) {
  auto owner = sign_up(svc(), "Olga");
  auto member = sign_up(svc(), "Milan");
  auto w = team(owner);
  add_member(svc(), w, member.id, "member");
  entry(w, member, "2024-02-29T20:00:00Z", std::nullopt);  // still running
  ASSERT_EQ(lock(w, owner, value{{"lockedBefore", "2024-03-01"}}).status, 200);
  auto before = entries_of(w, member);
  for (const char* path : {"/api/time-entries/stop", "/api/time-entries/start"}) {
    SCOPED_TRACE(path);
    auto r = svc().request("POST", path, "", member.in(w));
    EXPECT_EQ(r.status, 409) << r.body;
    EXPECT_EQ(message(r), kLocked);
    EXPECT_EQ(entries_of(w, member), before);
  }
}

// Owners and admins run every write of the list on their own entries, and each must succeed with a
// status below 300.
TEST_P(PeriodsApi, OwnersAndAdminsStillWriteIntoALockedPeriod) {
  auto owner = sign_up(svc(), "Olga");
  auto admin = sign_up(svc(), "Adam");
  auto w = team(owner);
  add_member(svc(), w, admin.id, "admin");
  ASSERT_EQ(lock(w, owner, value{{"lockedBefore", "2024-03-01"}}).status, 200);
  for (const auto* who : {&owner, &admin}) {
    for (const auto& write : writes()) {
      SCOPED_TRACE(write.name);
      // New entries for each write, because delete and the moves change the ones made before.
      auto open = entry(w, *who, "2024-03-05T09:00:00Z");
      auto closed = entry(w, *who, "2024-02-10T09:00:00Z");
      auto r = write.send(svc(), who->in(w), open, closed);
      EXPECT_LT(r.status, 300) << r.body;
      // Ends any timer that the start write left running before the next write comes. Its answer
      // is not checked, since most writes start no timer.
      svc().request("POST", "/api/time-entries/stop", "", who->auth());
    }
  }
}

// A member gets 403 for the settings. Each invalid body from the owner gets 400, and the valid one
// stores both settings, which the member may then read.
TEST_P(PeriodsApi, LockSettingsAreOwnersAndAdminsAndValidated) {
  auto owner = sign_up(svc(), "Olga");
  auto member = sign_up(svc(), "Milan");
  auto w = team(owner);
  add_member(svc(), w, member.id, "member");
  EXPECT_EQ(lock(w, member, value{{"lockedBefore", "2024-03-01"}}).status, 403);
  struct Case {
    value body;
    int status;
  };
  // The invalid bodies are a day that February lacks, a date not in YYYY-MM-DD form, negative
  // days, days given as a string, and autoLock that is not an object. The last body sets both
  // settings at once and is what the reads below see.
  for (const auto& [body, status] : std::vector<Case>{
           {value{{"lockedBefore", "2024-02-30"}}, 400},
           {value{{"lockedBefore", "1 March"}}, 400},
           {value{{"autoLock", {{"afterDays", -1}}}}, 400},
           {value{{"autoLock", {{"afterDays", "5"}}}}, 400},
           {value{{"autoLock", 5}}, 400},
           {value{{"lockedBefore", "2024-03-01"}, {"autoLock", {{"afterDays", 5}}}}, 200},
       }) {
    SCOPED_TRACE(boost::json::serialize(body));
    EXPECT_EQ(lock(w, owner, body).status, status);
  }
  auto got = svc().request("GET", "/api/workspaces/" + w, "", member.auth()).json();
  EXPECT_EQ(got.at("lockedBefore"), "2024-03-01");
  EXPECT_EQ(got.at("autoLock").at("afterDays"), 5);
  // Automatic locking reaches at least the start of last month, which is after the fixed date.
  EXPECT_GT(std::string(got.at("effectiveLockedBefore").as_string()), "2024-03-01");
  // Sending null clears both settings. With neither set there is no effective date, and the member
  // may again write into February.
  ASSERT_EQ(lock(w, owner, value{{"lockedBefore", nullptr}, {"autoLock", nullptr}}).status, 200);
  got = svc().request("GET", "/api/workspaces/" + w, "", member.auth()).json();
  EXPECT_TRUE(got.at("effectiveLockedBefore").is_null());
  EXPECT_EQ(svc()
                .request("POST", "/api/time-entries",
                         value{{"startTime", "2024-02-20T09:00:00Z"}, {"endTime", "2024-02-20T10:00:00Z"}},
                         member.in(w))
                .status,
            201);
}

// effective_lock_date returns the first day of the oldest month still open: a month closes once
// `days` days have passed since the first day of the next month. With 5 days, February closes on 1
// March + 5 = 6 March, so 5 March yields 1 February and 6 March yields 1 March. A fixed date that
// is later wins over the automatic one.
TEST(AutoLock, EachMonthClosesItsDaysAfterItEnds) {
  using namespace date;
  struct Case {
    std::optional<year_month_day> fixed;
    int days;
    year_month_day today;
    year_month_day expected;
  };
  // With 40 days in 2024, January closes on 1 February + 40 = 12 March, because February has 29
  // days; on 11 March only December is closed, so 1 January is returned. With 3 days on 2 January
  // 2024, December 2023 closes only on 4 January, so 1 December 2023 is returned.
  for (const auto& c : std::vector<Case>{
           {std::nullopt, 5, 2024_y / March / 5, 2024_y / February / 1},    // February still open
           {std::nullopt, 5, 2024_y / March / 6, 2024_y / March / 1},       // February closed on the 6th
           {std::nullopt, 0, 2024_y / March / 1, 2024_y / March / 1},       // at once
           {std::nullopt, 40, 2024_y / March / 12, 2024_y / February / 1},  // January closed on 12 March
           {std::nullopt, 40, 2024_y / March / 11, 2024_y / January / 1},
           {std::nullopt, 3, 2024_y / January / 2, 2023_y / December / 1},  // over the year's end
           {2024_y / June / 1, 5, 2024_y / March / 6, 2024_y / June / 1},   // the later date holds
       }) {
    workspaces::LockSettings l{c.fixed, c.days};
    EXPECT_EQ(workspaces::effective_lock_date(l, c.today), c.expected) << format_day_key(c.today);
  }
  // Empty settings give no lock date at all.
  EXPECT_FALSE(workspaces::effective_lock_date({}, 2024_y / March / 6));
}

// Follows one week's approval from submission to approval. e lies in the submitted week, and the
// 11 March entry lies in the next week, which stays open throughout.
TEST_P(PeriodsApi, ASubmittedWeekFollowsRejectionEditResubmissionAndApproval) {
  auto owner = sign_up(svc(), "Olga");
  auto member = sign_up(svc(), "Milan");
  auto w = team(owner);
  add_member(svc(), w, member.id, "member");
  auto e = entry(w, member, "2024-03-05T09:00:00Z");  // Tuesday of the week of Monday 4 March
  entry(w, member, "2024-03-11T09:00:00Z");           // the next week, never submitted
  // edit and act both send as the given account in this workspace. act posts to
  // /api/approvals/<id>/<what>, with an empty body when none is given.
  auto edit = [&](const std::string& description) {
    return svc().request("PUT", "/api/time-entries/" + e, value{{"description", description}}, member.in(w));
  };
  auto act = [&](const Account& who, const std::string& id, const std::string& what,
                 const value& body = nullptr) {
    return svc().request("POST", "/api/approvals/" + id + "/" + what,
                         body.is_null() ? std::string() : boost::json::serialize(body), who.in(w));
  };

  // 5 March is a Tuesday, so it is refused as a week start; 4 March, a Monday, is accepted.
  EXPECT_EQ(svc().request("POST", "/api/approvals", value{{"weekStart", "2024-03-05"}}, member.in(w)).status,
            400);
  auto submitted = svc().request("POST", "/api/approvals", value{{"weekStart", "2024-03-04"}}, member.in(w));
  ASSERT_EQ(submitted.status, 201) << submitted.body;
  auto a = submitted.json();
  std::string id(a.at("id").as_string());
  EXPECT_EQ(a.at("status"), "pending");
  // The week runs Monday to Sunday, 4 to 10 March, and its totals count only the one hour of e.
  EXPECT_EQ(a.at("weekEnd"), "2024-03-10");
  EXPECT_EQ(a.at("totalSeconds"), 3600);
  EXPECT_EQ(a.at("billableSeconds"), 3600);
  // Submitting a pending week a second time is a conflict.
  EXPECT_EQ(svc().request("POST", "/api/approvals", value{{"weekStart", "2024-03-04"}}, member.in(w)).status,
            409);

  // Once the week is submitted, the member's own entry in it can no longer be changed.
  auto r = edit("changed while submitted");
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(message(r), kSubmitted);
  // The next week and other members' weeks stay open.
  EXPECT_EQ(svc()
                .request("POST", "/api/time-entries",
                         value{{"startTime", "2024-03-11T12:00:00Z"}, {"endTime", "2024-03-11T13:00:00Z"}},
                         member.in(w))
                .status,
            201);

  // The member cannot approve, and the owner's pending list holds exactly this week.
  EXPECT_EQ(act(member, id, "approve").status, 403);
  auto pending = svc().request("GET", "/api/approvals?status=pending", "", owner.in(w)).json();
  ASSERT_EQ(pending.at("approvals").as_array().size(), 1u);
  // A comment of only spaces counts as empty, and a rejection needs a comment.
  EXPECT_EQ(act(owner, id, "reject", value{{"comment", "  "}}).status, 400);
  r = act(owner, id, "reject", value{{"comment", "Tuesday is missing the client meeting."}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json().at("status"), "rejected");
  // The rejection reaches the member by mail and by a notification linking to /timesheets, and
  // both carry the comment.
  svc().wait_for_mail();
  EXPECT_NE(last_mail_to(svc(), member.email).find("Tuesday is missing the client meeting."),
            std::string::npos);
  // And in the member's inbox, leading to their timesheets.
  auto inbox = svc().request("GET", "/api/notifications", "", member.auth()).json();
  ASSERT_EQ(inbox.at("items").as_array().size(), 1u) << inbox;
  const auto& notice = inbox.at("items").as_array()[0];
  EXPECT_EQ(notice.at("kind"), "approval");
  EXPECT_EQ(notice.at("text"),
            "Your week of 2024-03-04 was returned: Tuesday is missing the client meeting.");
  EXPECT_EQ(notice.at("link"), "/timesheets");

  auto mine = svc().request("GET", "/api/approvals", "", member.in(w)).json().at("approvals").as_array();
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_EQ(mine[0].at("comment"), "Tuesday is missing the client meeting.");
  // After rejection the comment stays on the approval, and the week is open again for edits.
  EXPECT_EQ(edit("client meeting").status, 200);

  // Submitting the rejected week again answers 200, not 201. The same approval returns to pending
  // with its comment cleared, and the week is closed again.
  r = svc().request("POST", "/api/approvals", value{{"weekStart", "2024-03-04"}}, member.in(w));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(std::string(r.json().at("id").as_string()), id);
  EXPECT_EQ(r.json().at("status"), "pending");
  EXPECT_TRUE(r.json().at("comment").is_null());
  EXPECT_EQ(edit("again").status, 409);

  // Approval closes the week for good: edits, withdrawal and deleting its entry all get 409.
  r = act(owner, id, "approve");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json().at("status"), "approved");
  EXPECT_EQ(edit("after approval").status, 409);
  EXPECT_EQ(act(member, id, "withdraw").status, 409);
  EXPECT_EQ(svc().request("DELETE", "/api/time-entries/" + e, "", member.in(w)).status, 409);
  // The owner finds the week under status=approved for this member.
  auto approved = svc().request("GET", "/api/approvals?status=approved&userId=" + member.id, "", owner.in(w));
  EXPECT_EQ(approved.json().at("approvals").as_array().size(), 1u);
}

// Withdrawing a pending week sets it to withdrawn and lets the member edit its entries again.
TEST_P(PeriodsApi, WithdrawingAWeekOpensItAgain) {
  auto owner = sign_up(svc(), "Olga");
  auto member = sign_up(svc(), "Milan");
  auto w = team(owner);
  add_member(svc(), w, member.id, "member");
  auto e = entry(w, member, "2024-03-05T09:00:00Z");
  // create posts the body and returns the new id; the week holds one entry.
  auto id = create(member, "/api/approvals", value{{"weekStart", "2024-03-04"}}, w);
  auto r = svc().request("POST", "/api/approvals/" + id + "/withdraw", "", member.in(w));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json().at("status"), "withdrawn");
  EXPECT_EQ(svc().request("PUT", "/api/time-entries/" + e, value{{"description", "x"}}, member.in(w)).status,
            200);
}

// An admin gets 409, not 403, on their own week, yet may decide on other people's weeks. A sole
// owner may approve their own week, but not once a second owner exists.
TEST_P(PeriodsApi, NobodyDecidesOnTheirOwnWeekExceptTheOnlyOwner) {
  auto owner = sign_up(svc(), "Olga");
  auto admin = sign_up(svc(), "Adam");
  auto w = team(owner);
  add_member(svc(), w, admin.id, "admin");
  // The admin has no entries in this workspace, so a week without entries may still be submitted.
  auto theirs = create(admin, "/api/approvals", value{{"weekStart", "2024-03-04"}}, w);
  auto r = svc().request("POST", "/api/approvals/" + theirs + "/approve", "", admin.in(w));
  EXPECT_EQ(r.status, 409) << r.body;
  EXPECT_EQ(
      svc()
          .request("POST", "/api/approvals/" + theirs + "/reject", value{{"comment", "no"}}, admin.in(w))
          .status,
      409);
  EXPECT_EQ(svc().request("POST", "/api/approvals/" + theirs + "/approve", "", owner.in(w)).status, 200);

  auto own = create(owner, "/api/approvals", value{{"weekStart", "2024-03-04"}}, w);
  EXPECT_EQ(svc().request("POST", "/api/approvals/" + own + "/approve", "", owner.in(w)).status, 200);
  // With a second owner, the first no longer approves their own week.
  svc().db().write([&](soci::session& s) {
    s << "UPDATE workspace_members SET role = 'owner' WHERE workspace_id = :w AND user_id = :u", soci::use(w),
        soci::use(admin.id);
  });
  auto next = create(owner, "/api/approvals", value{{"weekStart", "2024-03-11"}}, w);
  EXPECT_EQ(svc().request("POST", "/api/approvals/" + next + "/approve", "", owner.in(w)).status, 409);
}

// Members act only on their own weeks. Submitting for another member or listing their weeks gets
// 403, and a member's own list stays empty even though another member has submitted.
TEST_P(PeriodsApi, MembersSubmitAndSeeOnlyTheirOwnWeeks) {
  auto owner = sign_up(svc(), "Olga");
  auto member = sign_up(svc(), "Milan");
  auto other = sign_up(svc(), "Nora");
  auto w = team(owner);
  add_member(svc(), w, member.id, "member");
  add_member(svc(), w, other.id, "member");
  create(other, "/api/approvals", value{{"weekStart", "2024-03-04"}}, w);
  EXPECT_EQ(svc()
                .request("POST", "/api/approvals", value{{"weekStart", "2024-03-04"}, {"userId", other.id}},
                         member.in(w))
                .status,
            403);
  EXPECT_EQ(svc().request("GET", "/api/approvals?userId=" + other.id, "", member.in(w)).status, 403);
  EXPECT_TRUE(
      svc().request("GET", "/api/approvals", "", member.in(w)).json().at("approvals").as_array().empty());
  // An admin submits for a member.
  auto r = svc().request("POST", "/api/approvals", value{{"weekStart", "2024-03-11"}, {"userId", member.id}},
                         owner.in(w));
  ASSERT_EQ(r.status, 201) << r.body;
  // The approval belongs to the member named in userId, not to the caller who sent it.
  EXPECT_EQ(std::string(r.json().at("userId").as_string()), member.id);
  // A week start far in the future is refused.
  EXPECT_EQ(svc().request("POST", "/api/approvals", value{{"weekStart", "2999-03-04"}}, member.in(w)).status,
            400);
}

// Runs every PeriodsApi test once for each backend.
INSTANTIATE_TEST_SUITE_P(Backends, PeriodsApi, ::testing::ValuesIn(backends()));

}  // namespace
}  // namespace chronavel::testing
