#pragma once
#include <cstddef>
#include <string>

#include "db/database.hpp"
#include "observability/metrics.hpp"

namespace chronavel::reports {

// What printing reports needs: where the built pages are and how this service is reached.
struct State {
  db::Database& db;
  Metrics& metrics;
  std::string static_dir;  // the built pages; without them there is no printable page
  // The service's own listening address, for what it fetches from itself (the printing
  // browser): the public URL may name a proxy this machine cannot reach.
  std::string local_url;
  std::size_t worker_threads = 1;
};

}  // namespace chronavel::reports
