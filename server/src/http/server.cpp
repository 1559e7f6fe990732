// The only translation unit that includes Beast: keep it that way, it is slow to compile.
#include "http/server.hpp"
#include "core/text.hpp"

#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <variant>

#include <spdlog/spdlog.h>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/url/parse.hpp>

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

// Completions yield a tuple with an error code instead of throwing, so each read and write checks
// its own error.
constexpr auto as_result = asio::as_tuple(asio::use_awaitable);

struct Connection {
  explicit Connection(tcp::socket socket) : stream(std::move(socket)) {}
  beast::tcp_stream stream;
  bool busy = false;  // touched only on the connection's strand
};

bool is_api(const std::string& path) {
  // Covers "/api" itself and anything under "/api/"; "/apix" is not an API path and goes to the
  // static files.
  return path == "/api" || path.rfind("/api/", 0) == 0;
}

// A head over this size makes the parser fail with header_limit, which refusal_for turns into a
// 431.
constexpr std::size_t kHeaderLimit = 64 * 1024;
constexpr int kAdmissionReceiveBuffer = 64 * 1024;

// "64 KiB", "12 MiB": the limit as a person reads it.
std::string size_text(std::size_t bytes) {
  // 12 MiB (12582912) gives "12 MiB", 65536 gives "64 KiB", and 1000 gives "1000 bytes".
  if (bytes % (1024 * 1024) == 0) return std::to_string(bytes / (1024 * 1024)) + " MiB";
  if (bytes % 1024 == 0) return std::to_string(bytes / 1024) + " KiB";
  return std::to_string(bytes) + " bytes";
}

std::string too_large(std::size_t limit) {
  return "The request body is too large (" + size_text(limit) + " at most).";
}

// The answer to a request the parser refused, or nothing when the peer just went away.
std::optional<std::pair<bhttp::status, std::string>> refusal_for(const beast::error_code& ec) {
  if (ec == bhttp::error::header_limit || ec == bhttp::error::buffer_overflow)
    return std::pair{bhttp::status::request_header_fields_too_large,
                     std::string("The request headers are too large.")};
  // End of stream, a truncated read, or an error outside Beast's HTTP category (socket errors,
  // timeouts) means the peer left or stalled, so nothing is written.
  if (ec == bhttp::error::end_of_stream || ec == bhttp::error::partial_message ||
      ec == bhttp::error::short_read || ec == bhttp::error::need_more ||
      ec.category() != bhttp::make_error_code(bhttp::error::bad_method).category())
    return std::nullopt;
  // Every other parse error is malformed HTTP and gets a 400.
  return std::pair{bhttp::status::bad_request, std::string("The request is not valid HTTP.")};
}

}  // namespace

// The bytes every connection's body may take, shared: a body is read only once its size (its
// Content-Length, or the route's limit when it comes in chunks) is set aside, and the bytes are
// given back when its request has been answered.
class BodyMemory {
 public:
  // observer receives signed deltas: positive on take and negative on give_back.
  explicit BodyMemory(std::size_t limit, std::function<void(long long)> observer)
      : limit_(limit), observer_(std::move(observer)) {}

  class Hold {
   public:
    Hold() = default;
    Hold(BodyMemory* owner, std::size_t bytes) : owner_(owner), bytes_(bytes) {}
    // A moved-from hold has no owner, so only the new hold gives the bytes back.
    Hold(Hold&& o) noexcept : owner_(std::exchange(o.owner_, nullptr)), bytes_(o.bytes_) {}
    Hold& operator=(Hold&& o) noexcept {
      // Returns whatever this hold had before taking over the other's bytes.
      release();
      owner_ = std::exchange(o.owner_, nullptr);
      bytes_ = o.bytes_;
      return *this;
    }
    ~Hold() { release(); }
    explicit operator bool() const { return owner_ != nullptr; }
    void release() {
      if (owner_) owner_->give_back(bytes_);
      owner_ = nullptr;
    }

   private:
    BodyMemory* owner_ = nullptr;
    std::size_t bytes_ = 0;
  };

  // An empty hold when the bytes are not there.
  Hold take(std::size_t bytes) {
    auto used = used_.load();
    do {
      // Checking bytes > limit_ first keeps limit_ - bytes from wrapping, and comparing against it
      // avoids overflow in used + bytes. With limit 100 and used 70, take(40) fails and take(30)
      // reaches exactly 100.
      if (bytes > limit_ || used > limit_ - bytes) return {};
    } while (!used_.compare_exchange_weak(used, used + bytes));
    if (observer_) observer_(static_cast<long long>(bytes));
    return Hold(this, bytes);
  }

 private:
  void give_back(std::size_t bytes) {
    used_.fetch_sub(bytes);
    if (observer_) observer_(-static_cast<long long>(bytes));
  }
  std::size_t limit_;
  std::atomic<std::size_t> used_{0};
  std::function<void(long long)> observer_;
};

struct Server::Impl {
  Impl(ServerOptions o, const Router& r)
      : options(std::move(o)),
        router(r),
        workers(options.worker_threads),
        outside_workers(options.outside_threads),
        acceptor(ioc),
        static_files(options.static_dir, options.page_meta),
        security_headers(options.static_dir, !options.page_meta.empty()),
        body_memory(options.max_body_memory, options.on_body_memory) {}

  // Members are initialized in declaration order, and this one comes first because the later
  // initializers read options after it has been moved in.
  ServerOptions options;
  const Router& router;
  asio::io_context ioc;
  // Routes marked blocking run here; outside routes use the second pool, and the I/O threads run
  // ioc.
  asio::thread_pool workers;
  asio::thread_pool outside_workers;
  tcp::acceptor acceptor;
  StaticFiles static_files;
  SecurityHeaders security_headers;
  BodyMemory body_memory;
  std::atomic<bool> stopping{false};
  std::atomic<int> live_connections{0};
  std::mutex connections_mutex;
  // weak_ptr entries do not keep a connection alive; expired entries are pruned on each accept.
  std::list<std::weak_ptr<Connection>> connections;

  bool origin_allowed(std::string_view origin) const {
    // Exact string comparison: no case folding, and no trimming of a trailing slash.
    for (const auto& o : options.allowed_origins)
      if (o == origin) return true;
    return false;
  }

  // Every failure of a route becomes an answer here; nothing escapes to the connection.
  template <class F>
  static auto guarded(const Request& req, F&& f) -> decltype(f()) {
    // Only an HttpError's own message reaches the client; other failures get fixed sentences, and
    // their details go to the log through log_error.
    try {
      return f();
    } catch (const HttpError& e) {
      return Response::error(e.status(), e.what());
    } catch (const db::UniqueViolation& e) {
      spdlog::warn("unhandled unique violation on {} {}: {}", log_escape(req.method), log_escape(req.path),
                   log_error(e));
      return Response::error(409, "That already exists.");
    } catch (const db::Unavailable& e) {
      spdlog::warn("{} {}: {}", log_escape(req.method), log_escape(req.path), log_error(e));
      return Response::error(503, "The database is not available right now. Please try again in a moment.");
    } catch (const std::exception& e) {
      spdlog::error("{} {} failed: {}", log_escape(req.method), log_escape(req.path), log_error(e));
      return Response::error(500, "Something went wrong on the server. Please try again.");
    }
  }

  // Runs f where the route says: inline on this I/O thread, or on one of the pools.
  template <class F>
  awaitable<std::invoke_result_t<F&>> run_on(Execution where, F f) {
    using R = std::invoke_result_t<F&>;
    // Inline work runs on the calling I/O thread and holds that connection's strand until f
    // returns.
    if (where == Execution::inline_io) co_return f();
    auto& pool = where == Execution::outside ? outside_workers : workers;
    // f is captured by reference; this frame stays suspended until the spawned coroutine
    // completes, so f is still alive while it runs.
    co_return co_await asio::co_spawn(
        pool, [&f]() -> awaitable<R> { co_return f(); }, use_awaitable);
  }

  Response preflight(const Request& req) const {
    Response res;
    // Reached only from the branch in session that has already checked the Origin header, so the
    // dereference has a value. Both answers have no content type.
    res.status = origin_allowed(*req.header("Origin")) ? 204 : 403;
    res.content_type.clear();
    if (res.status == 204) {
      res.headers.emplace_back("Access-Control-Allow-Methods", "GET, POST, PUT, PATCH, DELETE, OPTIONS");
      res.headers.emplace_back("Access-Control-Allow-Headers",
                               "Authorization, Content-Type, X-Workspace-Id, X-Time-Zone, Idempotency-Key");
      // Browsers may reuse this preflight answer for 600 seconds.
      res.headers.emplace_back("Access-Control-Max-Age", "600");
    }
    return res;
  }

  void add_common_headers(const Request& req, Response& res) const {
    if (is_api(req.path)) res.headers.emplace_back("Cache-Control", "no-store");
    auto origin = req.header("Origin");
    if (origin && origin_allowed(*origin)) {
      // Echoes the exact origin rather than "*", because a wildcard is not accepted together with
      // credentials.
      res.headers.emplace_back("Access-Control-Allow-Origin", std::string(*origin));
      res.headers.emplace_back("Access-Control-Allow-Credentials", "true");
    }
    // Sent on every answer, since whether the CORS headers appear depends on Origin.
    res.headers.emplace_back("Vary", "Origin");
    security_headers.add_to(res, is_api(req.path));
  }

  // The request without its body. Answers a sentence when the target is not one the service
  // can read: every text it hands on is valid UTF-8 without NUL.
  static std::optional<std::string> convert_head(
      const bhttp::request_parser<bhttp::string_body>::value_type& in, const std::string& remote,
      Request& req) {
    req.method = std::string(in.method_string());
    req.remote_address = remote;
    for (const auto& field : in) {
      // A repeated header field is joined with ", " onto the first value, under the first
      // occurrence's spelling of the name.
      auto [it, inserted] = req.headers.emplace(std::string(field.name_string()), std::string(field.value()));
      if (!inserted) it->second.append(", ").append(field.value());
    }
    // Only an origin-form target (starting with "/") parses, so an absolute URL or "*" gets a 400.
    auto target = boost::urls::parse_origin_form(in.target());
    if (!target) {
      // Gives the later header step a defined path, which is non-API.
      req.path = "/";
      return "The request address is not a valid URL.";
    }
    req.path = target->path();
    // Checked after percent-decoding, so "%00" or a bad UTF-8 escape is refused.
    if (!text::valid(req.path)) return "The request path must be valid UTF-8 text without NUL characters.";
    for (auto p : target->params()) {
      if (!text::valid(p.key) || !text::valid(p.value))
        return "Query parameters must be valid UTF-8 text without NUL characters.";
      // A repeated parameter ("clientId=a&clientId=b") reads as its values joined by commas,
      // so a list filter gets every value and a single-valued one refuses the list.
      auto [it, fresh] = req.query.emplace(p.key, p.value);
      // "clientId=a&clientId=b" becomes "a,b".
      if (!fresh) it->second.append(",").append(p.value);
    }
    return std::nullopt;
  }

  awaitable<void> write_plain_error(beast::tcp_stream& stream, bhttp::status status, unsigned version,
                                    std::string_view message) {
    auto r = Response::error(static_cast<int>(status), message);
    // Version 0 (nothing parsed) is answered as HTTP/1.1.
    bhttp::response<bhttp::string_body> out{status, version ? version : 11};
    out.set(bhttp::field::content_type, "application/json");
    out.set(bhttp::field::cache_control, "no-store");
    out.body() = r.body;
    out.keep_alive(false);
    out.prepare_payload();
    // Caps the write at 10 seconds, so a peer that stops reading cannot hold the session.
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
      // remote stays empty when the peer has already disconnected.
      if (!ec) remote = ep.address().to_string();
    }
    beast::flat_buffer buffer;
    bool first = true;
    bool input_left = false;  // the peer may still be sending what was not read
    while (!stopping) {
      // A fresh parser for each request; buffer lives outside the loop because it may already hold
      // the start of a pipelined next request.
      bhttp::request_parser<bhttp::string_body> parser;
      parser.header_limit(kHeaderLimit);
      // The route decides the body's limit once it is known; until then nothing of it is read.
      parser.body_limit(boost::none);
      // The first request gets the read timeout; later ones wait at most the idle timeout for
      // keep-alive.
      stream.expires_after(
          std::chrono::seconds(first ? options.read_timeout_seconds : options.idle_timeout_seconds));
      first = false;
      auto [ec, n] = co_await bhttp::async_read_header(stream, buffer, parser, as_result);
      if (ec) {
        if (auto refusal = refusal_for(ec)) {
          co_await write_plain_error(stream, refusal->first, parser.get().version(), refusal->second);
          // The rest of the refused request may still be arriving, so it is drained before close.
          input_left = true;
        }
        break;
      }
      // Marks the connection busy once a head is in, so begin_stop no longer cancels it.
      conn->busy = true;
      // No deadline while the request is handled; each later read and write sets its own.
      stream.expires_never();
      const auto& head = parser.get();
      unsigned version = head.version();
      bool head_keep_alive = head.keep_alive();
      std::string target(head.target());
      Request req;
      auto bad_target = convert_head(head, remote, req);
      // Replaces the socket address with client_address's answer from the socket address,
      // X-Forwarded-For and the trusted proxies.
      req.remote_address = client_address(remote, req.header("X-Forwarded-For"), options.trusted_proxies);
      auto started = std::chrono::steady_clock::now();
      // A parser not done after the head means a body follows, either by Content-Length or in
      // chunks.
      bool body_unread = !parser.is_done();
      Response res;
      bool peer_gone = false;
      // Labels use patterns or fixed names rather than raw paths, so metrics keep one series per
      // route.
      std::string_view route_label = "unmatched";
      if (bad_target) {
        res = Response::error(400, *bad_target);
        // A bad target leaves the body unread, and that closes the connection after the 400.
        body_unread = true;  // the request is not one to go on after
      } else if (options.metrics_text && req.path == "/metrics" &&
                 (req.method == "GET" || req.method == "HEAD")) {
        route_label = "/metrics";
        res.content_type = "text/plain; version=0.0.4; charset=utf-8";
        res.body = options.metrics_text();
      } else if (req.method == "OPTIONS" && req.header("Origin") &&
                 req.header("Access-Control-Request-Method")) {
        res = preflight(req);
      } else if (!is_api(req.path)) {
        route_label = "static";
        res = static_files.serve(req);
      } else if (auto m = router.match(req.method, req.path); !m.route) {
        res = m.path_known ? Response::error(405, "This method is not allowed here.")
                           : Response::error(404, "No such endpoint.");
      } else {
        const Route& route = *m.route;
        route_label = route.pattern;
        // The admission learns whether a body is coming, so it can refuse or answer before a byte
        // of it is read.
        bool body_follows = body_unread;
        // Admission runs on the route's own executor, since it may touch the database.
        auto admitted = co_await run_on(route.execution, [&]() -> std::variant<Response, Continuation> {
          return guarded(req, [&]() -> std::variant<Response, Continuation> {
            return route.admit(req, m.params, body_follows);
          });
        });
        if (auto* answer = std::get_if<Response>(&admitted)) {
          res = std::move(*answer);
        } else {
          auto& then = std::get<Continuation>(admitted);
          auto length = parser.content_length();
          BodyMemory::Hold hold;
          // A declared length over the limit is refused before anything is read. A chunked body
          // has no length, so the route's whole limit is reserved: with a 64 KiB limit,
          // Content-Length 100000 gets a 413, and a chunked body takes 65536.
          bool too_long = body_unread && length && *length > route.body_limit;
          if (body_unread && !too_long)
            hold = body_memory.take(length ? static_cast<std::size_t>(*length) : route.body_limit);
          if (too_long) {
            res = Response::error(413, too_large(route.body_limit));
          } else if (body_unread && !hold) {
            res = Response::error(
                503, "The server is busy receiving other requests. Please send this again in a moment.");
            res.headers.emplace_back("Retry-After", "5");
          } else {
            if (body_unread) {
              // A client that sent Expect: 100-continue waits for this interim answer. It is sent
              // only after admission and the hold, so a refused upload never starts.
              if (auto expect = req.header("Expect"); expect && beast::iequals(*expect, "100-continue")) {
                bhttp::response<bhttp::empty_body> go_on{bhttp::status::continue_, version};
                stream.expires_after(std::chrono::seconds(10));
                co_await bhttp::async_write(stream, go_on, as_result);
              }
              // The limit is set only now that the route is known; until here it was unlimited but
              // unused.
              parser.body_limit(route.body_limit);
              // Enlarges the kernel receive buffer for large bodies, up to 4 MiB (4 << 20).
              if (route.body_limit > kAdmissionReceiveBuffer) {
                boost::system::error_code option_ec;
                stream.socket().set_option(asio::socket_base::receive_buffer_size(static_cast<int>(
                                               std::min<std::size_t>(route.body_limit, 4 << 20))),
                                           option_ec);
              }
              // One deadline covers the whole body.
              stream.expires_after(std::chrono::seconds(options.read_timeout_seconds));
              auto [bec, bn] = co_await bhttp::async_read(stream, buffer, parser, as_result);
              stream.expires_never();
              // A chunked body, or one whose bytes exceed its declared length, can still pass the
              // limit here.
              if (bec == bhttp::error::body_limit) {
                res = Response::error(413, too_large(route.body_limit));
              } else if (auto refusal = bec ? refusal_for(bec) : std::nullopt) {
                res = Response::error(static_cast<int>(refusal->first), refusal->second);
              } else if (bec) {
                // The peer vanished or timed out mid-body: no answer is written.
                peer_gone = true;
              } else {
                body_unread = false;
                req.body = std::move(parser.get().body());
              }
            }
            // The continuation runs only with a complete body or when none was expected.
            if (!peer_gone && !body_unread)
              res = co_await run_on(route.execution,
                                    [&]() -> Response { return guarded(req, [&] { return then(req); }); });
            // The body is freed and its bytes are returned as soon as the handler returns, before
            // the possibly slow write.
            req.body = {};
            hold.release();
          }
        }
      }
      // Nothing is written, and the metrics and the access log are skipped.
      if (peer_gone) break;
      add_common_headers(req, res);
      auto status = static_cast<bhttp::status>(res.status);
      bhttp::response<bhttp::string_body> out{status, version};
      out.set(bhttp::field::server, "chronavel");
      if (!res.content_type.empty()) out.set(bhttp::field::content_type, res.content_type);
      // insert keeps duplicate names, such as several Set-Cookie headers.
      for (const auto& [k, v] : res.headers) out.insert(k, v);
      out.body() = std::move(res.body);
      // A body left unread cannot be told apart from the next request: the connection ends.
      out.keep_alive(head_keep_alive && !stopping && !body_unread);
      // Content-Length is set from the body before a HEAD body is cleared, so HEAD reports the GET
      // length.
      out.prepare_payload();
      if (req.method == "HEAD") out.body().clear();
      stream.expires_after(std::chrono::seconds(30));
      auto [wec, wn] = co_await bhttp::async_write(stream, out, as_result);
      // Cleared only after the write, so a stop does not cancel an answer mid-write.
      conn->busy = false;
      auto us =
          std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
      if (options.on_answer) options.on_answer(route_label, req.method, res.status, us.count() / 1e6);
      if (options.access_log) {
        // The target goes through log_target so secret query values never reach the log.
        spdlog::info("{} {} {} {} {:.1f}ms", log_escape(req.remote_address), log_escape(req.method),
                     log_target(target), res.status, us.count() / 1000.0);
      }
      // Drains only when the write went out and a body was left unread.
      input_left = body_unread && !wec;
      if (wec || !out.keep_alive()) break;
    }
    boost::system::error_code ignored;
    // Shutting down the send side first sends the peer a FIN after the answer, while the unread
    // input is still drained.
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    if (input_left) co_await drain(stream);
    stream.socket().close(ignored);
  }

  // Closing a socket with input unread answers the peer with a reset, which can discard our
  // answer from the peer's buffers before it reads it (a refused upload would see "connection
  // reset" instead of its 413). So the rest is read and dropped first, within a bound.
  static awaitable<void> drain(beast::tcp_stream& stream) {
    // Draining stops after 1 MiB, after 2 seconds, or at any read error, including end of stream.
    constexpr std::size_t kMaxDropped = 1024 * 1024;
    std::array<char, 16 * 1024> sink;
    std::size_t dropped = 0;
    stream.expires_after(std::chrono::seconds(2));
    while (dropped < kMaxDropped) {
      auto [ec, n] = co_await stream.async_read_some(asio::buffer(sink), as_result);
      if (ec) break;
      dropped += n;
    }
  }

  awaitable<void> accept_loop() {
    asio::steady_timer pause(ioc);
    auto backoff = std::chrono::milliseconds(0);
    auto last_limit_log = std::chrono::steady_clock::time_point{};
    for (;;) {
      // At the cap, new connections wait in the listen queue until one of ours closes.
      if (static_cast<std::size_t>(live_connections.load()) >= options.max_connections) {
        auto now = std::chrono::steady_clock::now();
        // Warns at most once a minute while the cap holds.
        if (last_limit_log == std::chrono::steady_clock::time_point{} ||
            now - last_limit_log > std::chrono::minutes(1)) {
          spdlog::warn(
              "{} connections are open, the most allowed (--max-connections); new ones wait until one closes",
              options.max_connections);
          last_limit_log = now;
        }
        pause.expires_after(std::chrono::milliseconds(10));
        co_await pause.async_wait(as_result);
        if (!acceptor.is_open() || stopping) co_return;
        continue;
      }
      // Each connection gets its own strand, so its coroutine never runs on two I/O threads at
      // once.
      auto [ec, socket] = co_await acceptor.async_accept(asio::make_strand(ioc), as_result);
      if (ec) {
        if (!acceptor.is_open() || stopping) co_return;
        // Out of descriptors (or another passing fault): retrying at once would spin a core and
        // flood the log, so wait 50 ms, doubling up to a second, and say so once.
        if (backoff.count() == 0) spdlog::warn("accept failed: {}; retrying with a pause", ec.message());
        // Successive failures wait 50, 100, 200, 400 and 800 ms, then 1000 ms each; a success
        // resets the wait to 0.
        backoff =
            std::min(std::chrono::milliseconds(1000), std::max(std::chrono::milliseconds(50), backoff * 2));
        pause.expires_after(backoff);
        co_await pause.async_wait(as_result);
        continue;
      }
      if (backoff.count() != 0) {
        spdlog::info("accepting connections again");
        backoff = std::chrono::milliseconds(0);
      }
      // A peer may already have gone; that is no reason to stop accepting.
      boost::system::error_code option_ec;
      socket.set_option(tcp::no_delay(true), option_ec);
      // Until a request is admitted the kernel takes in little of its body on our behalf, so a
      // client sending megabytes that will be refused moves little of them.
      socket.set_option(asio::socket_base::receive_buffer_size(kAdmissionReceiveBuffer), option_ec);
      auto conn = std::make_shared<Connection>(std::move(socket));
      // Counted before the session starts, so the cap check on the next loop already includes it.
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
    // exchange makes only the first call proceed; later ones return at once.
    if (stopping.exchange(true)) return;
    // Posted to the io_context so the acceptor is closed on an I/O thread rather than the
    // caller's.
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
            // busy is read on the connection's strand, where the session writes it.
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
    // Polls every 20 ms for up to 15 seconds, then stops the io_context whether or not sessions
    // remain.
    while (live_connections > 0 && std::chrono::steady_clock::now() < deadline) {
      timer.expires_after(std::chrono::milliseconds(20));
      co_await timer.async_wait(as_result);
    }
    ioc.stop();
  }
};

Server::Server(ServerOptions options, const Router& router)
    : impl_(std::make_unique<Impl>(std::move(options), router)) {}

Server::~Server() {
  // Stops ioc and joins both pools so no queued task outlives Impl.
  impl_->ioc.stop();
  impl_->workers.join();
  impl_->outside_workers.join();
}

std::uint16_t Server::listen() {
  auto& a = impl_->acceptor;
  // The throwing Asio overloads are used, so a bad host or a port already in use raises from
  // listen().
  auto address = asio::ip::make_address(impl_->options.host);
  tcp::endpoint ep(address, impl_->options.port);
  a.open(ep.protocol());
  a.set_option(asio::socket_base::reuse_address(true));
  a.bind(ep);
  a.listen(asio::socket_base::max_listen_connections);
  // With port 0 the system picks a port; the one actually bound is returned.
  return a.local_endpoint().port();
}

void Server::run(bool handle_signals) {
  auto& impl = *impl_;
  std::optional<asio::signal_set> signals;
  if (handle_signals) {
    signals.emplace(impl.ioc, SIGINT, SIGTERM);
    // A single wait: the first SIGINT or SIGTERM starts a graceful stop, and a later one is not
    // handled here.
    signals->async_wait([this](const boost::system::error_code& ec, int sig) {
      if (ec) return;
      spdlog::info("signal {} received, finishing requests in flight", sig);
      impl_->begin_stop();
    });
  }
  asio::co_spawn(impl.ioc, impl.accept_loop(), asio::detached);
  std::vector<std::thread> threads;
  // io_threads − 1 extra threads join the calling thread; with 0 or 1, only the caller runs ioc.
  for (std::size_t i = 1; i < impl.options.io_threads; ++i) threads.emplace_back([&] { impl.ioc.run(); });
  // Returns once ioc is stopped, by wait_for_drain or the destructor.
  impl.ioc.run();
  for (auto& t : threads) t.join();
  // Joining waits for the work already queued on the pools.
  impl.workers.join();
  impl.outside_workers.join();
}

void Server::stop() {
  impl_->begin_stop();
}

void Server::set_allowed_origins(std::vector<std::string> origins) {
  // Replaces the list that origin_allowed compares against, for both preflights and ordinary
  // answers.
  impl_->options.allowed_origins = std::move(origins);
}

}  // namespace chronavel::http
