// The only translation unit that includes Beast: keep it that way, it is slow to compile.
#include "http/server.hpp"

#include <atomic>
#include <chrono>
#include <csignal>
#include <list>
#include <mutex>
#include <thread>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/url/parse.hpp>
#include <spdlog/spdlog.h>

#include "core/errors.hpp"
#include "db/database.hpp"
#include "http/log_text.hpp"
#include "http/security_headers.hpp"
#include "http/static_files.hpp"

namespace chronavel::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;
using asio::awaitable;
using asio::use_awaitable;

namespace {

constexpr auto as_result = asio::as_tuple(asio::use_awaitable);

struct Connection {
  explicit Connection(tcp::socket socket) : stream(std::move(socket)) {}
  beast::tcp_stream stream;
  bool busy = false;  // touched only on the connection's strand
};

bool is_api(const std::string& path) { return path == "/api" || path.rfind("/api/", 0) == 0; }

}  // namespace

struct Server::Impl {
  Impl(ServerOptions o, const Router& r)
      : options(std::move(o)),
        router(r),
        workers(options.worker_threads),
        acceptor(ioc),
        static_files(options.static_dir),
        security_headers(options.static_dir) {}

  ServerOptions options;
  const Router& router;
  asio::io_context ioc;
  asio::thread_pool workers;
  tcp::acceptor acceptor;
  StaticFiles static_files;
  SecurityHeaders security_headers;
  std::atomic<bool> stopping{false};
  std::atomic<int> live_connections{0};
  std::mutex connections_mutex;
  std::list<std::weak_ptr<Connection>> connections;

  bool origin_allowed(std::string_view origin) const {
    for (const auto& o : options.allowed_origins)
      if (o == origin) return true;
    return false;
  }

  // Routing happens once per request: the match decides where the handler runs and is then
  // handed to it.
  Match match_of(const Request& req) const { return is_api(req.path) ? router.match(req.method, req.path) : Match{}; }

  static bool runs_inline(const Match& m) { return !m.route || m.route->execution == Execution::inline_io; }

  Response route(const Request& req, const Match& m) const {
    if (!m.route) {
      if (m.path_known) return Response::error(405, "This method is not allowed here.");
      return Response::error(404, "No such endpoint.");
    }
    try {
      return m.route->handler(req, m.params);
    } catch (const HttpError& e) {
      return Response::error(e.status(), e.what());
    } catch (const db::UniqueViolation& e) {
      spdlog::warn("unhandled unique violation on {} {}: {}", log_escape(req.method), log_escape(req.path),
                   log_error(e));
      return Response::error(409, "That already exists.");
    } catch (const std::exception& e) {
      spdlog::error("{} {} failed: {}", log_escape(req.method), log_escape(req.path), log_error(e));
      return Response::error(500, "Something went wrong on the server. Please try again.");
    }
  }

  Response handle(const Request& req, const Match& m) const {
    Response res;
    auto origin = req.header("Origin");
    bool cors = origin && origin_allowed(*origin);
    if (req.method == "OPTIONS" && origin && req.header("Access-Control-Request-Method")) {
      res.status = cors ? 204 : 403;
      res.content_type.clear();
      if (cors) {
        res.headers.emplace_back("Access-Control-Allow-Methods", "GET, POST, PUT, PATCH, DELETE, OPTIONS");
        res.headers.emplace_back("Access-Control-Allow-Headers",
                                 "Authorization, Content-Type, X-Workspace-Id, X-Time-Zone");
        res.headers.emplace_back("Access-Control-Max-Age", "600");
      }
    } else if (is_api(req.path)) {
      res = route(req, m);
      res.headers.emplace_back("Cache-Control", "no-store");
    } else {
      res = static_files.serve(req);
    }
    if (cors) {
      res.headers.emplace_back("Access-Control-Allow-Origin", std::string(*origin));
      res.headers.emplace_back("Access-Control-Allow-Credentials", "true");
    }
    res.headers.emplace_back("Vary", "Origin");
    security_headers.add_to(res, is_api(req.path));
    return res;
  }

  static Request convert(const bhttp::request<bhttp::string_body>& in, const std::string& remote) {
    Request req;
    req.method = std::string(in.method_string());
    req.remote_address = remote;
    auto target = boost::urls::parse_origin_form(in.target());
    if (target) {
      req.path = target->path();
      for (auto p : target->params()) req.query.emplace(p.key, p.value);
    } else {
      req.path = std::string(in.target());
    }
    for (const auto& field : in) {
      auto [it, inserted] = req.headers.emplace(std::string(field.name_string()), std::string(field.value()));
      if (!inserted) it->second.append(", ").append(field.value());
    }
    req.body = in.body();
    return req;
  }

  awaitable<void> write_plain_error(beast::tcp_stream& stream, bhttp::status status, unsigned version,
                                    std::string_view message) {
    auto r = Response::error(static_cast<int>(status), message);
    bhttp::response<bhttp::string_body> out{status, version};
    out.set(bhttp::field::content_type, "application/json");
    out.body() = r.body;
    out.keep_alive(false);
    out.prepare_payload();
    stream.expires_after(std::chrono::seconds(10));
    co_await bhttp::async_write(stream, out, as_result);
  }

  awaitable<void> session(std::shared_ptr<Connection> conn) {
    // Counted down however the session ends, so a graceful stop never waits for a lost one.
    struct Live {
      std::atomic<int>& count;
      ~Live() { --count; }
    } live{live_connections};
    auto& stream = conn->stream;
    std::string remote;
    {
      boost::system::error_code ec;
      auto ep = stream.socket().remote_endpoint(ec);
      if (!ec) remote = ep.address().to_string();
    }
    beast::flat_buffer buffer;
    bool first = true;
    while (!stopping) {
      bhttp::request_parser<bhttp::string_body> parser;
      parser.body_limit(options.body_limit);
      parser.header_limit(64 * 1024);
      stream.expires_after(std::chrono::seconds(first ? options.read_timeout_seconds : options.idle_timeout_seconds));
      first = false;
      auto [ec, n] = co_await bhttp::async_read(stream, buffer, parser, as_result);
      if (ec == bhttp::error::body_limit) {
        co_await write_plain_error(stream, bhttp::status::payload_too_large, parser.get().version(),
                                   "The request body is too large (12 MiB at most).");
        break;
      }
      if (ec) break;
      conn->busy = true;
      stream.expires_never();
      const auto& in = parser.get();
      Request req = convert(in, remote);
      req.remote_address = client_address(remote, req.header("X-Forwarded-For"), options.trusted_proxies);
      auto started = std::chrono::steady_clock::now();
      Response res;
      auto m = match_of(req);
      if (runs_inline(m)) {
        res = handle(req, m);
      } else {
        res = co_await asio::co_spawn(
            workers, [this, &req, &m]() -> awaitable<Response> { co_return handle(req, m); }, use_awaitable);
      }
      auto status = static_cast<bhttp::status>(res.status);
      bhttp::response<bhttp::string_body> out{status, in.version()};
      out.set(bhttp::field::server, "chronavel");
      if (!res.content_type.empty()) out.set(bhttp::field::content_type, res.content_type);
      for (const auto& [k, v] : res.headers) out.insert(k, v);
      out.body() = std::move(res.body);
      out.keep_alive(in.keep_alive() && !stopping);
      out.prepare_payload();
      if (req.method == "HEAD") out.body().clear();
      stream.expires_after(std::chrono::seconds(30));
      auto [wec, wn] = co_await bhttp::async_write(stream, out, as_result);
      conn->busy = false;
      if (options.access_log) {
        auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
        spdlog::info("{} {} {} {} {:.1f}ms", log_escape(req.remote_address), log_escape(req.method),
                     log_target(in.target()), res.status, us.count() / 1000.0);
      }
      if (wec || !out.keep_alive()) break;
    }
    boost::system::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream.socket().close(ignored);
  }

  awaitable<void> accept_loop() {
    for (;;) {
      auto [ec, socket] = co_await acceptor.async_accept(asio::make_strand(ioc), as_result);
      if (ec) {
        if (!acceptor.is_open() || stopping) co_return;
        spdlog::warn("accept failed: {}", ec.message());
        continue;
      }
      // A peer may already have gone; that is no reason to stop accepting.
      boost::system::error_code option_ec;
      socket.set_option(tcp::no_delay(true), option_ec);
      auto conn = std::make_shared<Connection>(std::move(socket));
      ++live_connections;
      {
        std::lock_guard lock(connections_mutex);
        connections.remove_if([](const auto& w) { return w.expired(); });
        connections.push_back(conn);
      }
      asio::co_spawn(conn->stream.get_executor(), session(conn), asio::detached);
    }
  }

  void begin_stop() {
    if (stopping.exchange(true)) return;
    asio::post(ioc, [this] {
      boost::system::error_code ignored;
      acceptor.close(ignored);
      std::lock_guard lock(connections_mutex);
      for (auto& weak : connections) {
        if (auto conn = weak.lock()) {
          // Idle connections are waiting for a request: end them now. Busy ones finish
          // their response and then close because `stopping` is set.
          asio::post(conn->stream.get_executor(), [conn] {
            boost::system::error_code ignored;
            if (!conn->busy) conn->stream.socket().cancel(ignored);
          });
        }
      }
      asio::co_spawn(ioc, wait_for_drain(), asio::detached);
    });
  }

  awaitable<void> wait_for_drain() {
    asio::steady_timer timer(ioc);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (live_connections > 0 && std::chrono::steady_clock::now() < deadline) {
      timer.expires_after(std::chrono::milliseconds(20));
      co_await timer.async_wait(as_result);
    }
    ioc.stop();
  }
};

Server::Server(ServerOptions options, const Router& router) : impl_(std::make_unique<Impl>(std::move(options), router)) {}

Server::~Server() {
  impl_->ioc.stop();
  impl_->workers.join();
}

std::uint16_t Server::listen() {
  auto& a = impl_->acceptor;
  auto address = asio::ip::make_address(impl_->options.host);
  tcp::endpoint ep(address, impl_->options.port);
  a.open(ep.protocol());
  a.set_option(asio::socket_base::reuse_address(true));
  a.bind(ep);
  a.listen(asio::socket_base::max_listen_connections);
  return a.local_endpoint().port();
}

void Server::run(bool handle_signals) {
  auto& impl = *impl_;
  std::optional<asio::signal_set> signals;
  if (handle_signals) {
    signals.emplace(impl.ioc, SIGINT, SIGTERM);
    signals->async_wait([this](const boost::system::error_code& ec, int sig) {
      if (ec) return;
      spdlog::info("signal {} received, finishing requests in flight", sig);
      impl_->begin_stop();
    });
  }
  asio::co_spawn(impl.ioc, impl.accept_loop(), asio::detached);
  std::vector<std::thread> threads;
  for (std::size_t i = 1; i < impl.options.io_threads; ++i) threads.emplace_back([&] { impl.ioc.run(); });
  impl.ioc.run();
  for (auto& t : threads) t.join();
  impl.workers.join();
}

void Server::stop() { impl_->begin_stop(); }

void Server::set_allowed_origins(std::vector<std::string> origins) { impl_->options.allowed_origins = std::move(origins); }

}  // namespace chronavel::http
