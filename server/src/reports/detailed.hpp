#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <soci/soci.h>
#include <boost/json/object.hpp>

#include "core/local_time.hpp"
#include "reports/earnings.hpp"
#include "tracking/rounding.hpp"
#include "tracking/time_entry.hpp"

namespace chronavel::reports {

// Entries of a workspace (optionally one member's) that start in [from, to), oldest first, with
// their project and tags: the report range holds the entries that start inside it.
std::vector<tracking::TimeEntry> entries_starting_in(soci::session& s, const std::string& workspace_id,
                                                     const std::optional<std::string>& user_id, Millis from,
                                                     Millis to);

// Narrows a report to the entries of the projects of some clients; empty: every entry.
struct ClientFilter {
  std::vector<std::string> client_ids;
};
// The clientId parameter of a report (its repeated values arrive joined by commas): each must
// name a client of the workspace, else a 400.
ClientFilter read_client_filter(soci::session& s, const std::string& workspace_id,
                                const std::optional<std::string>& text);

// A place in the report's order (start, then id): a page of entries continues after it.
struct EntryPosition {
  Millis start_ms = -1;  // before every entry
  std::string id;
};
// The opaque form of a position that answers carry as their next cursor, and back; a text that
// is not one is a 400.
std::string encode_cursor(const EntryPosition& p);
EntryPosition decode_cursor(std::string_view cursor);

// Up to `limit` entries of the range after `after`, in the report's order, with their project,
// tags and issue links.
std::vector<tracking::TimeEntry> entries_page_starting_in(soci::session& s, const std::string& workspace_id,
                                                          const std::optional<std::string>& user_id,
                                                          Millis from, Millis to, const EntryPosition& after,
                                                          std::size_t limit,
                                                          const ClientFilter& clients = {});
// The entries of the workspace among `ids`, oldest first; ids of other workspaces are left out.
std::vector<tracking::TimeEntry> entries_with_ids(soci::session& s, const std::string& workspace_id,
                                                  const std::vector<std::string>& ids);

// Seconds an entry counts for in figures: its own duration, or up to `now` while it runs; with
// `rounding`, rounded by the rule of the entry's project.
long long counted_seconds(const tracking::TimeEntry& e, Millis now,
                          const tracking::Rounding* rounding = nullptr);

struct Group {
  std::optional<std::string> id;  // none: entries without a project
  std::string name, color;
  long long seconds = 0;
  long long count = 0;
};
struct DayGroup {
  std::string date;
  Group group;
};

// Every figure of a report over a list of entries sorted by start, computed in one pass.
// With rounding, every sum adds up rounded entries; `tracked` keeps the time as tracked.
struct Figures {
  long long total = 0, billable = 0, count = 0, tracked = 0;
  std::vector<Group> by_project, by_tag;                           // largest first, ties by first appearance
  std::vector<std::pair<std::string, long long>> by_day;           // dates ascending
  std::vector<DayGroup> by_day_by_project, by_day_by_tag;          // date ascending, then largest first
  std::vector<std::pair<std::string, long long>> billable_by_day;  // dates ascending
  std::vector<std::string> day_of;                                 // local day of each entry
};
Figures figures_of(const std::vector<tracking::TimeEntry>& entries, const LocalTime& local, Millis now,
                   const tracking::Rounding* rounding = nullptr);
// The same figures over every entry of a range, read as just the columns they need: a range
// of any length costs a few numbers per entry, never whole entries. Leaves day_of empty.
Figures figures_starting_in(soci::session& s, const std::string& workspace_id,
                            const std::optional<std::string>& user_id, Millis from, Millis to,
                            const LocalTime& local, Millis now, const ClientFilter& clients = {},
                            const tracking::Rounding* rounding = nullptr);

// The client of each of the workspace's projects that has one.
struct ProjectClient {
  std::string id, name;
};
std::unordered_map<std::string, ProjectClient> project_clients(soci::session& s,
                                                               const std::string& workspace_id);
// The earnings of the entries of `scope`: with a client filter, those of the clients' projects
// alone (`client_of` from project_clients).
Amounts filtered_earnings(soci::session& s, const EntryScope& scope, const ClientFilter& clients,
                          const std::unordered_map<std::string, ProjectClient>& client_of);
// Whether an entry of `project_id` (none: no project) passes the filter.
bool passes(const ClientFilter& clients, const std::optional<std::string>& project_id,
            const std::unordered_map<std::string, ProjectClient>& client_of);
// Figures per client, summed from figures per project, so the two always agree: largest first,
// ties by first appearance; projects without a client and entries without a project make one
// group with no id.
std::vector<Group> by_client(const std::vector<Group>& by_project,
                             const std::unordered_map<std::string, ProjectClient>& clients);

// Whole calendar days from the start of the first day to the end of the last, at least one.
long long days_in_range(Millis from, Millis to);

}  // namespace chronavel::reports
