// Weekly approval of timesheets: a member sends a week, an owner or admin approves or rejects it.
#include "periods/routes.hpp"

#include <boost/json.hpp>

#include "access/workspace_access.hpp"
#include "account/rules.hpp"
#include "core/crypto.hpp"
#include "core/errors.hpp"
#include "core/local_time.hpp"
#include "http/query_params.hpp"
#include "periods/events.hpp"
#include "periods/store.hpp"
#include "tracking/count_cache.hpp"
#include "tracking/entry_store.hpp"
#include "workspaces/locks.hpp"
#include "workspaces/store.hpp"

namespace chronavel::periods {

namespace json = boost::json;
using http::Response;

namespace {

// Upper limit on a rejection comment, counted with account::utf8_length rather than in bytes.
constexpr std::size_t kMaxComment = 2000;

// The instants a week covers in the workspace's zone: [Monday 00:00, next Monday 00:00).
std::pair<Millis, Millis> week_span(const LocalTime& zone, date::year_month_day monday) {
  // The end is next Monday's local midnight in the zone, so a week containing a clock change is
  // not exactly 7 × 24 hours long.
  date::year_month_day next{date::sys_days{monday} + date::days{7}};
  return {zone.start_of(monday), zone.start_of(next)};
}

date::year_month_day monday_of(const std::string& key, const char* field) {
  auto day = parse_day_key(key);
  // Accepts only a parseable YYYY-MM-DD that falls on a Monday; `field` names the input in the
  // error.
  if (!day || date::weekday{date::sys_days{*day}} != date::Monday)
    bad_request(std::string(field) + " must be a Monday as YYYY-MM-DD.");
  return *day;
}

json::value optional_text(const std::optional<std::string>& v) {
  return v ? json::value(*v) : json::value(nullptr);
}

json::object approval_json(soci::session& s, const Approval& a, const LocalTime& zone) {
  auto monday = *parse_day_key(a.week_start);
  auto [from, to] = week_span(zone, monday);
  // The week's time: finished entries starting in it, each counting its whole seconds.
  tracking::EntryFilter filter{a.workspace_id, a.user_id, {}, {}, from, to};
  long long total = 0, billable = 0;
  // At most 10000 entries are read; the loop then drops running entries with no end and any whose
  // start lies outside [from, to). Integer division truncates each entry on its own: an entry of
  // 90,999 ms adds 90 seconds.
  for (const auto& e : tracking::list_entries(s, filter, 10000, 0)) {
    if (!e.end_ms || e.start_ms < from || e.start_ms >= to) continue;
    long long seconds = (*e.end_ms - e.start_ms) / 1000;
    total += seconds;
    if (e.billable) billable += seconds;
  }
  return {{"id", a.id},
          {"workspaceId", a.workspace_id},
          {"userId", a.user_id},
          {"userName", a.user_name},
          {"weekStart", a.week_start},
          {"weekEnd", format_day_key(date::year_month_day{date::sys_days{monday} + date::days{6}})},
          {"status", a.status},
          {"comment", optional_text(a.comment)},
          {"submittedBy", a.submitted_by},
          {"submittedAt", format_iso8601(a.submitted_at)},
          {"decidedBy", optional_text(a.decided_by)},
          {"decidedAt", a.decided_at ? json::value(format_iso8601(*a.decided_at)) : json::value(nullptr)},
          {"totalSeconds", total},
          {"billableSeconds", billable}};
}

LocalTime zone_of(soci::session& s, const std::string& workspace_id) {
  return LocalTime(workspaces::time_zone_of(s, workspace_id));
}

// The session is not used; `before` is the status ahead of this change, empty for a first
// submission.
WeekReviewed reviewed(soci::session&, const Approval& a, const std::string& actor,
                      const std::string& before) {
  return WeekReviewed{a.workspace_id, a.id, a.user_id, actor, a.week_start, before, a.status, a.comment};
}

Response handle_submit(Context& c) {
  const auto& body = c.json();
  // The body is validated before c.tx is entered.
  auto monday = monday_of(body.required_string("weekStart"), "weekStart");
  auto caller = c.caller();
  const auto& workspace_id = caller.access.workspace_id;
  std::string user_id = caller.user.id;
  // Naming oneself as userId is the same as leaving it out; naming someone else needs a role that
  // can edit resources.
  if (auto other = body.optional_string("userId"); other && *other != caller.user.id) {
    if (!workspaces::can_edit_resources(caller.access.role))
      forbidden("Only owners and admins can submit another member's week.");
    user_id = *other;
  }
  return c.tx([&](soci::session& s) {
    // Checked inside the transaction so the membership seen is the one the write commits against.
    if (user_id != caller.user.id && !workspaces::is_member(s, workspace_id, user_id))
      bad_request("userId must name a member of this workspace.");
    // The member's entry writes wait for the submission, and it for them: a week is closed
    // with the entries it was sent with.
    c.db.lock_row(s, db::Table::users, user_id);
    auto zone = zone_of(s, workspace_id);
    // Only a week that has not started is refused; the current week can be submitted while it is
    // still running.
    if (week_span(zone, monday).first > c.now())
      bad_request("A week that has not begun cannot be submitted.");
    auto key = format_day_key(monday);
    auto existing = find_week(s, workspace_id, user_id, key);
    std::string before = existing ? existing->status : "";
    // The prior state is captured before any change so the change record carries both before and
    // after.
    json::value was = existing ? json::value(approval_json(s, *existing, zone)) : json::value(nullptr);
    if (existing && existing->status == "pending") conflict("This week is already submitted for approval.");
    if (existing && existing->status == "approved") conflict("This week is already approved.");
    // Rejected and withdrawn weeks fall through and are resubmitted: the same row and id are
    // reused, with the earlier comment and decision cleared.
    Approval a = existing.value_or(Approval{});
    a.status = "pending";
    a.comment.reset();
    a.decided_by.reset();
    a.decided_at.reset();
    a.submitted_by = caller.user.id;
    a.submitted_at = c.now();
    if (existing) {
      save_approval(s, a);
    } else {
      a.id = crypto::uuid_v4();
      a.workspace_id = workspace_id;
      a.user_id = user_id;
      a.week_start = key;
      // Two concurrent first submissions of one week both miss find_week; the unique constraint
      // stops the second insert and conflict_on turns that into the same conflict message.
      db::conflict_on({"week_approvals_one_per_week", "week_approvals.workspace_id"},
                      "This week is already submitted for approval.", [&] { insert_approval(s, a); });
    }
    // Read back after writing so the answer carries user_name from the users join, which a fresh
    // Approval lacks.
    a = *find_approval(s, a.id);
    c.announce(reviewed(s, a, caller.user.id, before));
    auto answer = approval_json(s, a, zone);
    c.changed({workspace_id, "approval.submitted", "approval", a.id, std::move(was), answer});
    // 201 when a row was created, 200 when a rejected or withdrawn week was resubmitted.
    return Response::json(std::move(answer), existing ? 200 : 201);
  });
}

Response handle_list(Context& c) {
  const auto& req = c.request;
  auto caller = c.caller();
  ApprovalFilter f;
  f.workspace_id = caller.access.workspace_id;
  f.status = query_text(req, "status");
  if (f.status && *f.status != "pending" && *f.status != "approved" && *f.status != "rejected" &&
      *f.status != "withdrawn")
    bad_request("status must be pending, approved, rejected or withdrawn.");
  for (const char* name : {"from", "to"})
    if (auto day = query_text(req, name)) {
      // from and to are checked as dates but need not be Mondays; they bound week_start
      // inclusively.
      if (!parse_day_key(*day)) bad_request(std::string(name) + " must be a date as YYYY-MM-DD.");
      (std::string_view(name) == "from" ? f.from : f.to) = *day;
    }
  return c.tx([&](soci::session& s) {
    f.user_id = query_text(req, "userId");
    // A userId outside the workspace is refused before the role check, whoever asks.
    if (f.user_id && !workspaces::is_member(s, f.workspace_id, *f.user_id))
      bad_request("That member is not in this workspace.");
    // Members see their own weeks; owners and admins everyone's.
    if (!workspaces::can_edit_resources(caller.access.role)) {
      if (f.user_id && *f.user_id != caller.user.id) forbidden("You can only see your own weeks.");
      // Members without edit rights are always narrowed to their own weeks, even when they named
      // none.
      f.user_id = caller.user.id;
    }
    auto zone = zone_of(s, f.workspace_id);
    json::array out;
    for (const auto& a : list_approvals(s, f)) out.push_back(approval_json(s, a, zone));
    return Response::json(json::object{{"approvals", std::move(out)}});
  });
}

// The approval named in the path, in the request's workspace, locked for the change.
Approval approval_in(soci::session& s, Context& c) {
  const auto& id = c.params.at("id");
  // A malformed id gets the same not-found answer as a missing one and never reaches the query; so
  // does an approval from another workspace.
  if (!tracking::uuid_shaped(id)) not_found("Approval not found.");
  auto a = find_approval(s, id);
  if (!a || a->workspace_id != c.access.workspace_id) not_found("Approval not found.");
  // Takes the same user-row lock as handle_submit, then reads the approval again so the status
  // checked afterwards is the one left by any writer that held the lock first.
  c.db.lock_row(s, db::Table::users, a->user_id);
  return *find_approval(s, id);
}

// Nobody decides on their own week, except a workspace's only owner, whom nobody else could.
void refuse_own_week(soci::session& s, const Context& c, const Approval& a) {
  if (a.user_id != c.user.id) return;
  // The exception needs both the owner role and exactly one owner in the workspace; an admin
  // deciding their own week is always refused.
  if (c.access.role == workspaces::Role::owner && workspaces::owner_count(s, a.workspace_id) == 1) return;
  conflict("You cannot approve or reject your own week.");
}

Response decide(Context& c, const std::string& status, std::optional<std::string> comment) {
  return c.tx([&](soci::session& s) {
    auto a = approval_in(s, c);
    refuse_own_week(s, c, a);
    // Only pending weeks can be decided, which is why the announcement below passes "pending" as
    // the earlier status.
    if (a.status != "pending") conflict("Only a week waiting for approval can be approved or rejected.");
    auto zone = zone_of(s, a.workspace_id);
    auto was = approval_json(s, a, zone);
    a.status = status;
    // Approval passes no comment, so approving leaves the comment empty.
    a.comment = comment;
    a.decided_by = c.user.id;
    a.decided_at = c.now();
    save_approval(s, a);
    c.announce(reviewed(s, a, c.user.id, "pending"));
    auto answer = approval_json(s, a, zone);
    c.changed({a.workspace_id, "approval." + status, "approval", a.id, std::move(was), answer});
    return Response::json(std::move(answer));
  });
}

Response handle_approve(Context& c) {
  return decide(c, "approved", std::nullopt);
}

Response handle_reject(Context& c) {
  // A missing comment reads as empty; whitespace alone is refused after trimming, and the length
  // limit applies to the trimmed text.
  auto comment = account::trim(c.json().optional_string("comment").value_or(""));
  if (comment.empty()) bad_request("A comment is required to reject a week.");
  if (account::utf8_length(comment) > kMaxComment)
    bad_request("The comment must be at most " + std::to_string(kMaxComment) + " characters.");
  return decide(c, "rejected", comment);
}

Response handle_withdraw(Context& c) {
  return c.tx([&](soci::session& s) {
    auto a = approval_in(s, c);
    // The week's own member, or anyone whose role can edit resources, may withdraw it.
    if (a.user_id != c.user.id && !workspaces::can_edit_resources(c.access.role))
      forbidden("You can only withdraw your own weeks.");
    if (a.status != "pending") conflict("Only a week waiting for approval can be withdrawn.");
    auto zone = zone_of(s, a.workspace_id);
    auto was = approval_json(s, a, zone);
    // Only the status changes; the submission fields stay as they were.
    a.status = "withdrawn";
    save_approval(s, a);
    c.announce(reviewed(s, a, c.user.id, "pending"));
    auto answer = approval_json(s, a, zone);
    c.changed({a.workspace_id, "approval.withdrawn", "approval", a.id, std::move(was), answer});
    return Response::json(std::move(answer));
  });
}

}  // namespace

tracking::PeriodLock closed_periods(soci::session& s, const std::string& workspace_id,
                                    const std::string& user_id, Millis now) {
  tracking::PeriodLock lock;
  // The workspace lock in effect at now, if any, closes everything before its start; before_date
  // keeps the lock's day as text.
  if (auto effective = workspaces::effective_lock(s, workspace_id, now)) {
    lock.before = effective->starts_at;
    lock.before_date = format_day_key(effective->date);
  }
  auto weeks = closed_weeks(s, workspace_id, user_id);
  // The zone is looked up only when there are weeks to convert.
  if (weeks.empty()) return lock;
  auto zone = zone_of(s, workspace_id);
  for (const auto& key : weeks)
    if (auto monday = parse_day_key(key)) lock.weeks.push_back(week_span(zone, *monday));
  return lock;
}

std::vector<RouteRule> routes() {
  using enum Who;
  constexpr auto header = WorkspaceFrom::header;
  // Submit and withdraw require Who::tracker, list requires Who::member, approve and reject
  // require Who::editor; every route takes its workspace from a header, and only the list runs in
  // a read transaction.
  return {
      {{"POST", "/api/approvals", tracker, header, Tx::write}, handle_submit},
      {{"GET", "/api/approvals", member, header, Tx::read}, handle_list},
      {{"POST", "/api/approvals/:id/approve", editor, header, Tx::write}, handle_approve},
      {{"POST", "/api/approvals/:id/reject", editor, header, Tx::write}, handle_reject},
      {{"POST", "/api/approvals/:id/withdraw", tracker, header, Tx::write}, handle_withdraw},
  };
}

}  // namespace chronavel::periods
