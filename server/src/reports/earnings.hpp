#pragma once
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <soci/soci.h>

#include "core/clock.hpp"

namespace chronavel::reports {

// Money earned in one currency, in minor units.
struct Amount {
  std::string currency;
  long long total = 0;
};
// One element per currency that earned anything, ascending by currency code.
using Amounts = std::vector<Amount>;

// The time entries a figure is about.
struct EntryScope {
  std::string workspace_id;
  std::optional<std::string> user_id;  // only this member's entries
  std::optional<Millis> from, to;      // only entries starting in [from, to)
  // The caller's zone: an entry is paid at the rates in effect on the local day it starts.
  std::string time_zone = "UTC";
  // Billable time as the workspace bills it: each entry rounded by its rule (see tracking/rounding).
  bool rounded = true;
};

enum class GroupBy {
  none,     // one group, key ""
  project,  // key = project id, "" for entries without a project
};

// Every money figure of the service comes from here. Billable finished entries earn, per
// entry, the rate in effect on the local day of their start: the highest tag rate of the
// entry's project among its tags, else the project's rate (both in the project's currency),
// else the workspace's rate (in the workspace's currency). Within a level the rate in effect
// is the one with the latest first day on or before that day; an entry with no rate at any
// level earns nothing. Time is paid to the second, and each total (per group, per currency)
// is rounded once, half up, to minor units. Each entry's time is its billed (rounded) time
// unless the scope asks for tracked time.
std::map<std::string, Amounts> earnings(soci::session& s, const EntryScope& scope, GroupBy group_by);

// One entry as the earnings of a chosen set of entries need it.
struct PaidEntry {
  std::optional<std::string> project_id;
  std::vector<std::string> tag_ids;
  Millis start = 0;
  long long seconds = 0;  // of a finished entry, as billed (rounded when a rule applies)
  bool billable = false;
};
// The earnings of exactly these entries (a selection rather than a range), by the same rules
// as `earnings`: per entry the rate in effect on the local day of its start, each currency's
// total rounded once.
Amounts earnings_of(soci::session& s, const std::string& workspace_id, const std::vector<PaidEntry>& entries,
                    const std::string& time_zone);

// Largest hourly rate accepted, in minor units: keeps rate × seconds far from overflow.
inline constexpr long long kMaxRate = 100'000'000;

}  // namespace chronavel::reports
