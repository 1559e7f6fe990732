#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "account/oauth_state.hpp"
#include "mail/mailer.hpp"

namespace chronavel {

struct Config {
  std::string listen_host = "127.0.0.1";
  std::uint16_t listen_port = 8787;
  std::string data_dir = "./data";
  std::string database_url;  // empty: the SQLite file in data_dir
  std::string static_dir;
  std::vector<std::string> allowed_origins;
  // Peers (address blocks) whose X-Forwarded-For names the client, for limits and logs.
  std::vector<std::string> trusted_proxies;
  std::string public_url;  // empty: derived from the listen address
  SmtpConfig smtp;
  int auth_rate_limit = 10;        // sign-in, registration and reset requests per client and minute
  std::size_t io_threads = 0;      // 0: one per core
  std::size_t worker_threads = 4;  // blocking work: database, hashing
  std::string password_hash = "interactive";
  bool access_log = true;
  std::size_t max_connections = 1024;  // open connections at most
  // Bytes of request bodies held at once across all connections; beyond, 503 with Retry-After.
  std::size_t max_body_memory = 256 * 1024 * 1024;
  // How long a resolved sign-in token is reused before it is looked up again (0: never).
  int session_cache_ms = 2000;
  // Session-analytics project id written into the served pages; empty: the pages load no analytics.
  std::string clarity_id;
  account::OAuthProviderConfig github{"",
                                      "",
                                      "https://github.com/login/oauth/authorize",
                                      "https://github.com/login/oauth/access_token",
                                      "https://api.github.com/user",
                                      "https://api.github.com/user/emails"};
  account::OAuthProviderConfig google{"",
                                      "",
                                      "https://accounts.google.com/o/oauth2/v2/auth",
                                      "https://oauth2.googleapis.com/token",
                                      "https://openidconnect.googleapis.com/v1/userinfo",
                                      ""};

  // Prometheus figures at GET /metrics: on the service's own address (`metrics`), or only on a
  // separate one (`metrics_listen`, HOST:PORT) so they need not be exposed with the service.
  bool metrics = false;
  std::string metrics_listen;
  // Key of the connection secrets (32 bytes); empty: secret.key in data_dir, made 0600 on first use.
  std::string secret_key_file;
  // Issue trackers on loopback, private or link-local addresses (on-premises trackers, tests);
  // off, such addresses are refused after DNS resolution on every connect.
  bool allow_private_trackers = false;
  // Webhook receivers likewise, and on plain http:// (receivers on this machine, tests).
  bool allow_private_webhooks = false;
  // The first pause before a failed webhook delivery is tried again; the later ones grow from it.
  double webhook_retry_seconds = 30;

  std::string effective_database_url() const;
  std::string effective_secret_key_file() const;
  std::string effective_public_url(std::uint16_t bound_port) const;
};

}  // namespace chronavel
