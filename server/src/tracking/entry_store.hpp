#pragma once
#include <optional>
#include <string>
#include <vector>

#include <soci/soci.h>

#include "db/database.hpp"
#include "db/query.hpp"

#include "tracking/time_entry.hpp"

namespace chronavel::tracking {

struct EntryFilter {
  std::string workspace_id;
  std::optional<std::string> user_id;
  std::optional<std::string> project_id;
  std::optional<std::string> tag_id;
  // Entries that overlap [from, to); a running entry overlaps everything after its start.
  std::optional<Millis> from;
  std::optional<Millis> to;
};

// The project a row joins as `p` (p.id, p.name, p.color; or the project id alone), read into its
// reference; none where the row has none.
struct JoinedProject {
  ProjectRef ref;
  soci::indicator id_ind = soci::i_null, name_ind = soci::i_null, color_ind = soci::i_null;
  void into(soci::statement& st, bool with_names = true);
  std::optional<ProjectRef> take() const {
    return id_ind == soci::i_ok ? std::optional<ProjectRef>(ref) : std::nullopt;
  }
};

// Every reader of time-entry rows builds them here. `joined`: with the project's name and colour
// (a page of entries); `id_only`: the project id alone, for readers of many rows that name
// projects from a catalogue read once (each string column costs the driver an allocation per
// row). A query starts with entry_select(columns) and goes on with its conditions on `e`.
enum class ProjectColumns { joined, id_only };
std::string entry_select(ProjectColumns columns);
// The rows of `q` without tags or links; with `project_ids`, each row's project id (none:
// no project) in the same order.
std::vector<TimeEntry> read_entry_rows(soci::session& s, db::Query& q, ProjectColumns columns,
                                       std::vector<std::optional<std::string>>* project_ids = nullptr);

// Newest first; tags and project embedded.
std::vector<TimeEntry> list_entries(soci::session& s, const EntryFilter& filter, long long limit,
                                    long long offset);
long long count_entries(soci::session& s, const EntryFilter& filter);

std::optional<TimeEntry> find_entry(soci::session& s, const std::string& id);
std::optional<TimeEntry> running_entry(soci::session& s, const std::string& user_id);

// (start, end) of finished entries that start in [from, to), oldest first: the input of day totals.
std::vector<std::pair<Millis, Millis>> finished_spans(soci::session& s, const EntryFilter& filter);

// The user's most recent entries that have a description, optionally one matching a LIKE
// pattern on the lower-cased description (with \\ as escape).
std::vector<TimeEntry> recent_described(soci::session& s, const std::string& workspace_id,
                                        const std::string& user_id,
                                        const std::optional<std::string>& like_pattern, long long limit);

// Every transaction that writes entries (or unlinks projects or tags from them) moves the
// workspace's entries version on (see count caching in the list) as its LAST write: the version
// counter is the last row in the lock order (db/database.hpp), so waiting for it never holds up
// a writer that took rows before it.
void entries_changed(soci::session& s, const std::string& workspace_id);

// The copy of a description that suggestions search (full Unicode case folding). Every write
// of a description stores it beside the text.
std::string search_key(std::string_view description);

// Gives up to `batch` rows written without a search copy (by older versions) their copy, in
// one short write; answers how many it folded, 0 when none are left.
std::size_t fold_descriptions(db::Database& db, std::size_t batch = 500);
long long entries_version(soci::session& s, const std::string& workspace_id);

// Locks every entry that refers to the project or tag, before the project or tag itself is
// deleted (entries come before projects and tags in the lock order). PostgreSQL only.
void lock_entries_of_project(soci::session& s, bool postgresql, const std::string& project_id);
void lock_entries_of_tag(soci::session& s, bool postgresql, const std::string& tag_id);

void insert_entry(soci::session& s, const TimeEntry& entry);
void update_entry(soci::session& s, const TimeEntry& entry);
void delete_entry(soci::session& s, const TimeEntry& entry);
void set_entry_tags(soci::session& s, const TimeEntry& entry, const std::vector<std::string>& tag_ids);

// A new entry as stored: the entry, its description's search copy and its tags' ids. Made
// before the write transaction, so a large import folds its descriptions outside the lock.
struct NewEntry {
  TimeEntry entry;
  std::string search_key;
  std::vector<std::string> tag_ids;
};
NewEntry prepare_new_entry(TimeEntry entry, std::vector<std::string> tag_ids);

// Many new entries at once (imports): a few hundred rows per statement instead of one round
// trip each.
void insert_entries(soci::session& s, const std::vector<NewEntry>& entries);

// The project or tag an entry (or a plan) may refer to: one of its own workspace.
std::optional<ProjectRef> project_in_workspace(soci::session& s, const std::string& workspace_id,
                                               const std::string& project_id);
bool tag_in_workspace(soci::session& s, const std::string& workspace_id, const std::string& tag_id);

// Every project or tag of the workspace, as entries embed them.
std::vector<ProjectRef> workspace_projects(soci::session& s, const std::string& workspace_id);
std::vector<TagRef> workspace_tags(soci::session& s, const std::string& workspace_id);

// Loads the embedded project and tags of one entry after a write.
void load_refs(soci::session& s, TimeEntry& entry);

}  // namespace chronavel::tracking
