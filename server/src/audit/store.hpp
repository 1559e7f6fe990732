#pragma once
#include <optional>
#include <string>
#include <vector>

#include <soci/soci.h>
#include <boost/json/object.hpp>

#include "pipeline/change.hpp"

namespace chronavel::audit {

// Writes one event on the change's transaction.
void insert(soci::session& s, const Changed& change);

struct Filter {
  std::string workspace_id;
  std::optional<Millis> from, to;  // `at` in [from, to)
  std::optional<std::string> actor_id, subject_type, subject_id;
  std::optional<std::string> subject_owner_id;  // only the events of this user's entries
  // The last event of the page before: events strictly older than it (at, then id).
  std::optional<std::pair<Millis, std::string>> after;
  int limit = 50;
};

// Newest first; `limit + 1` rows at most, so the caller can tell whether more follow.
std::vector<boost::json::object> list(soci::session& s, const Filter& filter);

}  // namespace chronavel::audit
