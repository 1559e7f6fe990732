#pragma once
#include <optional>
#include <string>
#include <vector>

#include <soci/soci.h>

#include "access/workspace_access.hpp"
#include "core/json_body.hpp"
#include "db/database.hpp"
#include "tracking/state.hpp"
#include "tracking/time_entry.hpp"

namespace chronavel::tracking {

// The flat write body of an entry; every field is optional.
struct Changes {
  std::optional<std::string> description;
  std::optional<std::optional<std::string>> project_id;
  std::optional<std::vector<std::string>> tag_ids;
  std::optional<bool> billable;
  std::optional<Millis> start;
  std::optional<std::optional<Millis>> end;
};

Changes read_changes(const JsonBody& body);

// What a time entry and a planned block both have, read alike from a write body: `description`
// (at most 2000 characters; null clears it) and `projectId` (null or "" takes the project away).
struct DescribedFields {
  std::optional<std::string> description;
  std::optional<std::optional<std::string>> project_id;
};
DescribedFields read_described_fields(const JsonBody& body);

// Applies the changes to the entry (validating project and tags against its workspace) and
// saves it with its tags.
void apply_and_save(soci::session& s, TimeEntry& e, const Changes& c, bool is_new);

struct State;
// Lets the areas above refuse a member's new entry on a project of the caller's workspace (a
// budget that stops bookings once used up), asked before the entry is written; owners and admins
// may always book.
void check_booking(const State& svc, const workspaces::Caller& caller, soci::session& s,
                   const std::optional<std::string>& project_id);
// Refuses (409, nothing written) a change by a member or viewer that touches a closed period
// of the entry's owner: `starts` are the entry's start before and after the change (one for a
// create or a delete). Owners and admins may still write there; answers whether they just did,
// so what they announce can say so.
bool check_period(const PeriodLock& lock, workspaces::Role role, std::initializer_list<Millis> starts);
// The closed periods of a person's entries in a workspace, as the clock stands now.
PeriodLock period_lock(const State& svc, soci::session& s, const std::string& workspace_id,
                       const std::string& user_id);

// Serialises the entry writes of one user (users come first in the lock order): two starts at
// once run one after the other, and an edit reads what a stop committed before it.
void lock_user(db::Database& db, soci::session& s, const std::string& user_id);

// The one-running-entry index, as PostgreSQL and SQLite name it in their refusals.
template <class F>
auto with_running_guard(F&& work) {
  return db::conflict_on({"one_running", "time_entries.user_id"},
                         "A timer is already running. Stop it first.", std::forward<F>(work));
}

}  // namespace chronavel::tracking
