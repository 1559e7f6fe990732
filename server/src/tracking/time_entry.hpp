#pragma once
#include <optional>
#include <string>
#include <vector>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "core/clock.hpp"
#include "pipeline/change.hpp"

namespace chronavel::tracking {

struct TagRef {
  std::string id, name, color;
};

struct ProjectRef {
  std::string id, name, color;
};

struct TimeEntry {
  std::string id;
  std::string workspace_id;
  std::string user_id;
  std::string description;
  Millis start_ms = 0;
  std::optional<Millis> end_ms;  // none while running
  std::optional<ProjectRef> project;
  bool billable = true;
  std::vector<TagRef> tags;
  boost::json::array links;  // issue-tracker links, as the pages get them
  Millis created_at = 0;
  Millis updated_at = 0;

  bool running() const { return !end_ms.has_value(); }
  // Whole seconds of a finished entry.
  std::optional<long long> duration_seconds() const;
};

boost::json::object to_json(const TimeEntry& entry);

// A change of an entry for the workspace's log: `what` happened ("created", "updated", …), with
// the entry as answered before and after (null where there is none). Its owner may read it.
// `closed_period` marks a change made in a period closed to the entry's member.
Changed entry_change(const std::string& what, const TimeEntry& entry, boost::json::value before,
                     boost::json::value after, bool closed_period = false);

// Appends the same text as serialize(to_json(entry)) to `out`, without building the tree first:
// a year's report writes tens of thousands of entries, and their trees cost more than the rest
// of the report together.
void append_json(std::string& out, const TimeEntry& entry);

}  // namespace chronavel::tracking
