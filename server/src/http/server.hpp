#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "http/client_address.hpp"
#include "http/message.hpp"
#include "http/router.hpp"

namespace chronavel::http {

struct ServerOptions {
  std::string host = "127.0.0.1";
  std::uint16_t port = 8787;  // 0 picks a free port
  std::size_t io_threads = 2;
  std::size_t worker_threads = 4;
  std::size_t outside_threads = 16;  // routes that call other services
  // Open connections at most; further ones wait in the listen queue until one closes.
  std::size_t max_connections = 1024;
  // Bytes of request bodies being read or handled at once, across all connections. A body that
  // would go beyond is answered 503 (with Retry-After) before any of it is read.
  std::size_t max_body_memory = 256 * 1024 * 1024;
  int read_timeout_seconds = 30;
  int idle_timeout_seconds = 75;
  std::string static_dir;  // built pages, empty for none
  // Values written into the built pages' empty <meta name="…" content=""> tags, by name.
  std::map<std::string, std::string> page_meta;
  std::vector<std::string> allowed_origins;  // CORS
  bool access_log = true;
  std::vector<Cidr> trusted_proxies;  // X-Forwarded-For is read from these peers only
  // Told of every answer: the route's pattern ("static" for pages, "unmatched" when no route
  // matched), the method, the status and the seconds from the request's head to the answer.
  std::function<void(std::string_view route, std::string_view method, int status, double seconds)> on_answer;
  // Told of every change of the bytes set aside for request bodies (+ taken, − given back).
  std::function<void(long long change)> on_body_memory;
  // When set, GET /metrics answers this text in the Prometheus exposition format.
  std::function<std::string()> metrics_text;
};

// HTTP/1.1 with keep-alive on Asio coroutines. A request's head is read first and admitted by
// its route (who may call it) before its body is read, with the route's own size limit. Routes
// marked blocking run on a worker pool of their own so the I/O threads never wait on the database,
// and routes that call other services on another, so the workers never wait on those.
class Server {
 public:
  Server(ServerOptions options, const Router& router);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds and listens; returns the port actually bound.
  std::uint16_t listen();
  // Serves until stop() or SIGINT/SIGTERM (when `handle_signals`); in-flight requests finish.
  void run(bool handle_signals);
  // Thread-safe; may be called from any thread.
  void stop();
  // Before run(): the origins that get CORS answers.
  void set_allowed_origins(std::vector<std::string> origins);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace chronavel::http
