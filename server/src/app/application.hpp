#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "app/areas.hpp"
#include "app/config.hpp"
#include "db/database.hpp"
#include "http/router.hpp"
#include "http/server.hpp"

namespace chronavel {

// The whole service: database (migrated), routes and HTTP server. Used by main and by the
// API tests, which run it in-process on a free port.
class Application {
 public:
  explicit Application(Config config);
  ~Application();

  std::uint16_t listen();
  void run(bool handle_signals);
  void stop();

  const std::string& url() const { return url_; }
  // The port of --metrics-listen once listening (0 without one).
  std::uint16_t metrics_port() const { return metrics_port_; }
  Areas& areas() { return *areas_; }
  db::Database& database() { return *db_; }
  const http::Router& router() const { return router_; }

 private:
  void start_backfill();
  Config config_;
  std::unique_ptr<db::Database> db_;
  std::unique_ptr<Areas> areas_;
  http::Router router_;
  std::unique_ptr<http::Server> server_;
  http::Router no_routes_;
  std::unique_ptr<http::Server> metrics_server_;  // --metrics-listen
  std::string url_;
  std::uint16_t metrics_port_ = 0;
  // Folds descriptions stored without a search copy, after listen(). Last: it stops (and is
  // joined) before the database it uses goes.
  std::jthread backfill_;
};

}  // namespace chronavel
