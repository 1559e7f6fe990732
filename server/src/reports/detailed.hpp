#pragma once
#include <optional>
#include <string>
#include <vector>

#include <soci/soci.h>
#include <boost/json/object.hpp>

#include "core/local_time.hpp"
#include "tracking/time_entry.hpp"

namespace chronavel::reports {

// Entries of a workspace (optionally one member's) that start in [from, to), oldest first, with
// their project and tags: the report range holds the entries that start inside it.
std::vector<tracking::TimeEntry> entries_starting_in(soci::session& s, const std::string& workspace_id,
                                                     const std::optional<std::string>& user_id, Millis from,
                                                     Millis to);
// Fills the issue links of the entries that entries_starting_in read with the same arguments.
void attach_links_starting_in(soci::session& s, std::vector<tracking::TimeEntry>& entries,
                              const std::string& workspace_id, const std::optional<std::string>& user_id,
                              Millis from, Millis to);
// The entries of the workspace among `ids`, oldest first; ids of other workspaces are left out.
std::vector<tracking::TimeEntry> entries_with_ids(soci::session& s, const std::string& workspace_id,
                                                  const std::vector<std::string>& ids);

// Seconds an entry counts for in figures: its own duration, or up to `now` while it runs.
long long counted_seconds(const tracking::TimeEntry& e, Millis now);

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
struct Figures {
  long long total = 0, billable = 0, count = 0;
  std::vector<Group> by_project, by_tag;                   // largest first, ties by first appearance
  std::vector<std::pair<std::string, long long>> by_day;   // dates ascending
  std::vector<DayGroup> by_day_by_project, by_day_by_tag;  // date ascending, then largest first
  std::vector<std::string> day_of;                         // local day of each entry
};
Figures figures_of(const std::vector<tracking::TimeEntry>& entries, const LocalTime& local, Millis now);

// Whole calendar days from the start of the first day to the end of the last, at least one.
long long days_in_range(Millis from, Millis to);

}  // namespace chronavel::reports
