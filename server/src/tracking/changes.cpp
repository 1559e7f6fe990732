// An entry's write body, and how it is applied and saved.
#include "tracking/changes.hpp"

#include <algorithm>

#include "access/workspace_access.hpp"
#include "account/rules.hpp"
#include "core/clock.hpp"
#include "core/errors.hpp"
#include "core/local_time.hpp"
#include "http/query_params.hpp"
#include "tracking/entry_store.hpp"
#include "tracking/routes.hpp"
#include "tracking/state.hpp"

namespace chronavel::tracking {

namespace {

constexpr std::size_t kMaxTagsPerEntry = 100;

// One lookup per id; the first id not found in the workspace ends the write with a 400, and an
// empty list passes.
void check_tags(soci::session& s, const std::string& workspace_id, const std::vector<std::string>& ids) {
  for (const auto& id : ids)
    if (!tag_in_workspace(s, workspace_id, id)) bad_request("A tag of this entry is not in this workspace.");
}

// Entries' workspace roles are checked per entry; the route table checks the others.
void require_tracker(const workspaces::Access& access) {
  // Only the viewer role is refused here; every other role may track.
  if (access.role == workspaces::Role::viewer) forbidden("Viewers cannot track time in this workspace.");
}

}  // namespace

// nullable_string tells three cases apart: key absent leaves the field unset, null gives an empty
// inner value, and a string gives that string.
DescribedFields read_described_fields(const JsonBody& body) {
  DescribedFields f;
  if (auto d = body.nullable_string("description")) {
    // A null description becomes "", so null clears it rather than leaving it as it was.
    f.description = d->value_or("");
    if (account::utf8_length(*f.description) > 2000)
      bad_request("description must be at most 2000 characters.");
  }
  f.project_id = body.nullable_string("projectId");
  // An empty projectId string is turned into the null case, so "" and null both take the project
  // away, while an absent key leaves the project as it is.
  if (f.project_id && *f.project_id && (*f.project_id)->empty()) *f.project_id = std::nullopt;
  return f;
}

// Reads each field into the matching optional, so a field left out of the body stays unset and
// apply_and_save leaves it alone.
Changes read_changes(const JsonBody& body) {
  Changes c;
  auto described = read_described_fields(body);
  c.description = std::move(described.description);
  c.project_id = std::move(described.project_id);
  if (const auto* tags = body.object().if_contains("tagIds")) {
    if (!tags->is_array()) bad_request("tagIds must be a list of tag ids.");
    // The limit counts the raw list before duplicates are dropped, so 101 ids are refused even if
    // most of them repeat.
    if (tags->as_array().size() > kMaxTagsPerEntry)
      bad_request("tagIds may hold at most " + std::to_string(kMaxTagsPerEntry) + " tags.");
    std::vector<std::string> ids;
    for (const auto& t : tags->as_array()) {
      if (!t.is_string()) bad_request("tagIds must be a list of tag ids.");
      std::string id(t.as_string());
      // Duplicates are dropped and first-seen order is kept: ["a","b","a"] becomes ["a","b"].
      if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    }
    c.tag_ids = std::move(ids);
  }
  c.billable = body.optional_bool("billable");
  if (auto s = body.optional_string("startTime")) {
    c.start = read_instant(*s, "startTime");
  } else if (body.has("startTime")) {
    bad_request("startTime must be an ISO 8601 date and time with a zone.");
  }
  // An absent endTime leaves c.end unset, null sets it to an empty value meaning "running", and a
  // string is parsed as the new end.
  if (auto e = body.nullable_string("endTime")) {
    if (*e)
      c.end = std::optional<Millis>(read_instant(**e, "endTime"));
    else
      c.end = std::optional<Millis>{};
  }
  return c;
}

// Fields are applied first and checked together afterwards, so a change to the start alone is
// still checked against the stored end.
void apply_and_save(soci::session& s, TimeEntry& e, const Changes& c, bool is_new) {
  if (c.description) e.description = *c.description;
  if (c.project_id) {
    if (*c.project_id) {
      auto p = project_in_workspace(s, e.workspace_id, **c.project_id);
      if (!p) bad_request("That project is not in this workspace.");
      e.project = *p;
    } else {
      e.project.reset();
    }
  }
  if (c.billable) e.billable = *c.billable;
  if (c.start) e.start_ms = *c.start;
  if (c.end) {
    // Clearing the end is refused only for an existing entry that has already finished; a new
    // entry may start running, and a running one may keep running.
    if (!*c.end && !e.running() && !is_new) bad_request("A finished entry cannot be made to run again.");
    e.end_ms = *c.end;
  }
  // An end equal to the start is refused too: start 1000 with end 1000 fails.
  if (e.end_ms && *e.end_ms <= e.start_ms) bad_request("The end must be after the start.");
  if (c.tag_ids) check_tags(s, e.workspace_id, *c.tag_ids);
  // created_at and updated_at get the same instant on a create.
  e.updated_at = now_ms();
  if (is_new) {
    e.created_at = e.updated_at;
    insert_entry(s, e);
  } else {
    update_entry(s, e);
  }
  // Tags are written after the entry row exists, and only when the body named them.
  if (c.tag_ids) set_entry_tags(s, e, *c.tag_ids);
  // Rereads the saved entry, so the caller gets the stored project, tags and links.
  load_refs(s, e);
  // Bumps the workspace's entries version, which makes counts cached under the old version stale.
  entries_changed(s, e.workspace_id);
}

void check_booking(const State& svc, const workspaces::Caller& caller, soci::session& s,
                   const std::optional<std::string>& project_id) {
  using workspaces::Role;
  // There is nothing to ask without a project or without a booking hook.
  if (!project_id || !svc.check_booking) return;
  if (caller.access.role == Role::owner || caller.access.role == Role::admin) return;
  svc.check_booking(s, caller.access.workspace_id, *project_id);
}

std::optional<std::string> PeriodLock::reason(Millis start) const {
  // The date lock is tried before the submitted weeks, and each week counts as [from, to).
  if (before && start < *before) return "Entries before " + before_date + " are locked.";
  for (const auto& [from, to] : weeks)
    if (start >= from && start < to) return std::string("This week is submitted for approval.");
  return std::nullopt;
}

// Only the first locked start matters: a role that cannot edit resources is refused with that
// start's reason, otherwise the answer is true; no locked start gives false.
bool check_period(const PeriodLock& lock, workspaces::Role role, std::initializer_list<Millis> starts) {
  for (Millis start : starts) {
    auto why = lock.reason(start);
    if (!why) continue;
    if (!workspaces::can_edit_resources(role)) conflict(*why);
    return true;
  }
  return false;
}

PeriodLock period_lock(const State& svc, soci::session& s, const std::string& workspace_id,
                       const std::string& user_id) {
  // Without a closed-periods hook nothing is locked, and a default PeriodLock is returned.
  if (!svc.closed_periods) return {};
  return svc.closed_periods(s, workspace_id, user_id, now_ms());
}

void lock_user(db::Database& db, soci::session& s, const std::string& user_id) {
  // Takes a row lock on the user's row.
  db.lock_row(s, db::Table::users, user_id);
}

// An entry the caller may change: their own, in a workspace they still belong to.
TimeEntry own_entry(soci::session& s, const account::CurrentUser& user, const std::string& id,
                    workspaces::Role* role) {
  // The same message serves both a missing entry and the access check.
  const std::string missing = "Time entry not found.";
  auto e = find_entry(s, id);
  if (!e) not_found(missing);
  auto access = workspaces::access_to_own(s, user, e->workspace_id, e->user_id, missing,
                                          "You can only change your own time entries.");
  require_tracker(access);
  // The role goes back to the caller only when a place for it is given.
  if (role) *role = access.role;
  return *e;
}

}  // namespace chronavel::tracking
