#pragma once
#include <optional>
#include <string>
#include <vector>

#include <soci/soci.h>
#include <boost/json/object.hpp>

#include "calendar/month_report.hpp"
#include "core/clock.hpp"
#include "tracking/time_entry.hpp"

namespace chronavel::calendar {

// A planned block of time. Never tracked time: it only shows where time is meant to go.
struct ScheduledEntry {
  std::string id;
  std::string workspace_id;
  std::string user_id;
  std::string description;
  std::optional<tracking::ProjectRef> project;
  Millis start_ms = 0;
  Millis end_ms = 0;
  Millis created_at = 0;
  Millis updated_at = 0;

  long long duration_seconds() const { return end_ms > start_ms ? (end_ms - start_ms) / 1000 : 0; }
};

boost::json::object to_json(const ScheduledEntry& entry);

struct PlanFilter {
  std::string workspace_id;
  std::optional<std::string> user_id;
  // Plans that overlap [from, to), as for time entries.
  Millis from = 0;
  Millis to = 0;
};

// Oldest first, with the project embedded.
std::vector<ScheduledEntry> list_plans(soci::session& s, const PlanFilter& filter);
std::optional<ScheduledEntry> find_plan(soci::session& s, const std::string& id);

void insert_plan(soci::session& s, const ScheduledEntry& entry);
void update_plan(soci::session& s, const ScheduledEntry& entry);
void delete_plan(soci::session& s, const std::string& id);

// The blocks of tracked or planned time that start in [from, to), oldest first; a running
// entry ends now.
enum class Blocks { tracked, planned };
std::vector<Block> blocks_in(soci::session& s, Blocks kind, const std::string& workspace_id,
                             const std::optional<std::string>& user_id, Millis from, Millis to);

}  // namespace chronavel::calendar
