#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "app/config.hpp"
#include "app/service.hpp"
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
  Service& service() { return *service_; }
  db::Database& database() { return *db_; }
  const http::Router& router() const { return router_; }

 private:
  Config config_;
  std::unique_ptr<db::Database> db_;
  std::unique_ptr<Service> service_;
  http::Router router_;
  std::unique_ptr<http::Server> server_;
  std::string url_;
};

}  // namespace chronavel
