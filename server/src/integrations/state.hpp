#pragma once
#include <string>

#include "db/database.hpp"
#include "integrations/outbound.hpp"
#include "integrations/outside_calls.hpp"
#include "integrations/secrets.hpp"
#include "observability/metrics.hpp"

namespace chronavel::integrations {

// What the tracker connections keep: the key of their secrets, the reach and limits of calls to
// trackers, and the queue of time pushes.
struct State {
  State(db::Database& database, Metrics& figures, const std::string& secret_key_file)
      : db(database), metrics(figures), secrets(secret_key_file) {}

  db::Database& db;
  Metrics& metrics;
  Secrets secrets;         // issue-tracker connection secrets at rest
  OutboundRules outbound;  // time limits and reach of calls to trackers
  // Time pushes after the answer, and the per-workspace slots every call to a tracker takes.
  // Last: its threads stop before the rest goes.
  OutsideCalls outside{4, 2, 1000};
};

}  // namespace chronavel::integrations
