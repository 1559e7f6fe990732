#include "app/application.hpp"

#include <condition_variable>
#include <mutex>
#include <thread>

#include <spdlog/spdlog.h>

#include "admin/feature_flags.hpp"
#include "core/crypto.hpp"
#include "integrations/secrets.hpp"
#include "tracking/entry_store.hpp"

namespace chronavel {

Application::Application(Config config) : config_(std::move(config)) {
  crypto::init();
  if (config_.password_hash == "moderate")
    crypto::set_hash_strength(crypto::HashStrength::moderate);
  else if (config_.password_hash == "minimal")
    crypto::set_hash_strength(crypto::HashStrength::minimal);
  else
    crypto::set_hash_strength(crypto::HashStrength::interactive);

  // A key that is missing is made; one that cannot be used stops the start here, rather than
  // the first use of a tracker connection failing long after.
  integrations::Secrets::load_key(config_.effective_secret_key_file());
  db_ = std::make_unique<db::Database>(config_.effective_database_url(), config_.worker_threads);
  db_->migrate();
  admin::sync_registry(*db_);
}

Application::~Application() = default;

std::uint16_t Application::listen() {
  http::ServerOptions options;
  options.host = config_.listen_host;
  options.port = config_.listen_port;
  options.io_threads =
      config_.io_threads ? config_.io_threads : std::max(1u, std::thread::hardware_concurrency());
  options.worker_threads = config_.worker_threads;
  options.static_dir = config_.static_dir;
  if (!config_.clarity_id.empty()) options.page_meta["chronavel-clarity-id"] = config_.clarity_id;
  options.access_log = config_.access_log;
  options.max_connections = config_.max_connections;
  options.max_body_memory = config_.max_body_memory;
  options.on_body_memory = [this](long long change) {
    if (areas_) areas_->metrics.body_memory(change);
  };
  for (const auto& block : config_.trusted_proxies) {
    auto cidr = http::parse_cidr(block);
    if (!cidr)
      throw std::runtime_error("--trusted-proxy must be an address or address block, got \"" + block + "\"");
    options.trusted_proxies.push_back(*cidr);
  }
  options.on_answer = [this](std::string_view route, std::string_view method, int status, double seconds) {
    areas_->metrics.request_done(route, method, status, seconds);
  };
  auto metrics_text = [this] { return areas_->metrics.text(); };
  if (config_.metrics && config_.metrics_listen.empty()) options.metrics_text = metrics_text;
  if (!config_.metrics_listen.empty()) {
    http::ServerOptions m;
    auto colon = config_.metrics_listen.rfind(':');
    if (colon == std::string::npos) throw std::runtime_error("--metrics-listen must be HOST:PORT");
    m.host = config_.metrics_listen.substr(0, colon);
    if (m.host.size() > 2 && m.host.front() == '[') m.host = m.host.substr(1, m.host.size() - 2);
    m.port = static_cast<std::uint16_t>(std::stoi(config_.metrics_listen.substr(colon + 1)));
    m.io_threads = 1;
    m.worker_threads = 1;
    m.access_log = false;
    m.metrics_text = metrics_text;
    metrics_server_ = std::make_unique<http::Server>(m, no_routes_);
    metrics_port_ = metrics_server_->listen();
  }
  // The public URL depends on the port actually bound, and the service on the public URL, so
  // the server is created unbound first and the routes are complete before the first accept.
  server_ = std::make_unique<http::Server>(options, router_);
  auto port = server_->listen();
  auto bracketed = [](const std::string& h) { return h.find(':') != std::string::npos ? "[" + h + "]" : h; };
  url_ = "http://" + bracketed(config_.listen_host) + ":" + std::to_string(port);
  // Reached from this machine: an address bound to every interface is reached on loopback.
  std::string local_host = config_.listen_host == "0.0.0.0" ? "127.0.0.1"
                           : config_.listen_host == "::"    ? "::1"
                                                            : config_.listen_host;
  areas_ = std::make_unique<Areas>(config_, config_.effective_public_url(port),
                                   "http://" + bracketed(local_host) + ":" + std::to_string(port), *db_);
  db_->observe_pool_waits([this](double seconds) { areas_->metrics.pool_wait(seconds); });
  register_routes(router_, *areas_);
  server_->set_allowed_origins(areas_->gate.allowed_origins);
  start_backfill();
  return port;
}

// Rows that older versions stored without a search copy are folded in short batches while the
// service already answers: a start never waits for a table's worth of work, and the writes of
// callers slip in between the batches.
void Application::start_backfill() {
  // The thread holds the logger itself: a process may end (static destruction, as in tests that
  // keep one service for the whole run) while the thread still reports.
  backfill_ = std::jthread([this, log = spdlog::default_logger()](std::stop_token stop) {
    std::size_t total = 0;
    auto pause = [&](std::chrono::milliseconds how_long) {
      std::mutex m;
      std::unique_lock lock(m);
      std::condition_variable_any().wait_for(lock, stop, how_long, [] { return false; });
    };
    while (!stop.stop_requested()) {
      try {
        auto folded = tracking::fold_descriptions(*db_);
        if (folded == 0) break;
        total += folded;
        pause(std::chrono::milliseconds(20));
      } catch (const std::exception& e) {
        log->warn("folding stored descriptions for search: {}; trying again in a minute", e.what());
        pause(std::chrono::minutes(1));
      }
    }
    if (total > 0) log->info("folded {} stored descriptions for search", total);
  });
}

void Application::run(bool handle_signals) {
  std::thread metrics_thread;
  if (metrics_server_) metrics_thread = std::thread([this] { metrics_server_->run(false); });
  server_->run(handle_signals);
  if (metrics_server_) {
    metrics_server_->stop();
    metrics_thread.join();
  }
}

void Application::stop() {
  backfill_.request_stop();
  if (server_) server_->stop();
}

}  // namespace chronavel
