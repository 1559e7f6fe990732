#pragma once
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <soci/soci.h>

#include "core/clock.hpp"
#include "db/database.hpp"
#include "tracking/count_cache.hpp"

namespace chronavel::tracking {

// A tracker connection of a workspace as the links of entries see it.
struct LinkTarget {
  std::string id;              // the connection (instance)
  std::string integration_id;  // its kind of tracker
  std::string name;            // the tracker's name, for refusals; empty when its kind is unknown
  bool known = false;          // a kind of tracker this service speaks
  bool links_issues = false, links_projects = false;
  bool receives_time = false;  // enabled, and its tracker takes time
};

// Projects and tags that an import finds by name or makes.
struct NamedRecords {
  // A workspace's records by name key (text::name_key); where stored records share a key, the oldest.
  using Ids =
      std::function<std::map<std::string, std::string>(soci::session&, const std::string& workspace_id)>;
  Ids project_ids, tag_ids;
  std::function<std::string(soci::session&, const std::string& workspace_id, const std::string& currency,
                            const std::string& name)>
      make_project;
  std::function<std::string(soci::session&, const std::string& workspace_id, const std::string& name)>
      make_tag;
};

// What of a person's entries is closed to change: those starting before `before` (the
// workspace's lock date, `before_date` as the person reads it), and those in weeks they
// submitted for approval, [start, end) each.
struct PeriodLock {
  std::optional<Millis> before;
  std::string before_date;
  std::vector<std::pair<Millis, Millis>> weeks;

  // Why an entry starting then may not change, or none.
  std::optional<std::string> reason(Millis start) const;
};

// What the time tracking keeps between requests, and what it asks of the areas that build on
// it (given when the service is put together).
struct State {
  explicit State(db::Database& database) : db(database) {}

  db::Database& db;
  CountCache entry_counts;  // entry counts per filter and entries version
  // The tracker connections of a workspace, in their stored order.
  std::function<std::vector<LinkTarget>(soci::session&, const std::string& workspace_id)> link_targets;
  NamedRecords names;
  // Refuses (throws) a start or a new entry of a member on a project that may take no more time.
  std::function<void(soci::session&, const std::string& workspace_id, const std::string& project_id)>
      check_booking;
  // The closed periods of a person's entries in a workspace at an instant; none when unset.
  std::function<PeriodLock(soci::session&, const std::string& workspace_id, const std::string& user_id,
                           Millis now)>
      closed_periods;
};

}  // namespace chronavel::tracking
