// chronavel-server: the time-tracking service.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iostream>

#include <optional>
#include <tuple>
#include <vector>

#include <malloc.h>

#include <spdlog/spdlog.h>
#include <CLI/CLI.hpp>
#include <boost/json/serialize.hpp>

#include "account/rules.hpp"
#include "app/application.hpp"
#include "core/clock.hpp"
#include "core/log_format.hpp"
#include "db/database.hpp"
#include "operations/backup.hpp"
#include "operations/sqlite_file.hpp"
#include "operations/user_data.hpp"

namespace {

bool parse_listen(const std::string& text, chronavel::Config& config) {
  auto colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  std::string host = text.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  try {
    size_t used = 0;
    int port = std::stoi(text.substr(colon + 1), &used);
    if (used != text.size() - colon - 1 || port < 0 || port > 65535) return false;
    config.listen_host = host;
    config.listen_port = static_cast<std::uint16_t>(port);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

int set_admin(const chronavel::Config& config, const std::string& email, bool admin) {
  chronavel::db::Database db(config.effective_database_url(), 1);
  db.migrate();
  std::string key = chronavel::account::email_key(email);
  int flag = admin ? 1 : 0;
  long long now = chronavel::now_ms();
  int changed = db.write([&](soci::session& s) {
    soci::statement st = (s.prepare << "UPDATE users SET is_admin = :a, updated_at = :u WHERE email_key = :k",
                          soci::use(flag), soci::use(now), soci::use(key));
    st.execute(true);
    return static_cast<int>(st.get_affected_rows());
  });
  if (changed == 0) {
    std::cerr << "chronavel-server: no account with the email " << email << "\n";
    return 1;
  }
  std::cout << email << (admin ? " is now an administrator\n" : " is no longer an administrator\n");
  return 0;
}

// Backup and restore copy the SQLite file; PostgreSQL has its own tools for that.
std::string sqlite_file_or_explain(const chronavel::Config& config, const char* command) {
  auto path = chronavel::operations::sqlite_path(config.effective_database_url());
  if (!path) {
    throw std::runtime_error(
        std::string(command) +
        " works on SQLite databases; for PostgreSQL use pg_dump and pg_restore (see the README)");
  }
  return *path;
}

int run_operation(const chronavel::Config& config, const std::string& command, const std::string& argument) {
  namespace ops = chronavel::operations;
  if (command == "backup") {
    ops::backup_sqlite(sqlite_file_or_explain(config, "backup"), argument);
    std::cout << "backup written to " << argument << "\n";
    return 0;
  }
  if (command == "restore") {
    ops::restore_sqlite(sqlite_file_or_explain(config, "restore"), argument);
    std::cout << "database restored from " << argument << "\n";
    return 0;
  }
  chronavel::db::Database db(config.effective_database_url(), 1);
  db.migrate();
  if (command == "export-user") {
    std::cout << boost::json::serialize(ops::export_user(db, argument)) << "\n";
    return 0;
  }
  auto deleted = ops::delete_user(db, argument);
  std::cerr << "deleted the account " << argument << " (" << deleted.user_id << "), "
            << deleted.workspaces_deleted << " workspace(s) only it used and " << deleted.entries_deleted
            << " time entries of its own\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Large answers (a year's report is tens of megabytes) go straight back to the system when
  // freed. Left to itself the allocator raises this bound to the largest block seen, and every
  // worker thread's arena then keeps its own report-sized heap for good.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  chronavel::Config config;
  CLI::App app{"Chronavel time-tracking service"};
  app.set_version_flag("--version", "chronavel-server 0.1.7");
  std::string listen = "127.0.0.1:8787";
  app.add_option("--listen", listen, "Address and port to listen on (port 0 picks a free one)")
      ->envname("CHRONAVEL_LISTEN")
      ->capture_default_str();
  app.add_option("--data-dir", config.data_dir, "Folder for the SQLite database and the mail outbox")
      ->envname("CHRONAVEL_DATA_DIR")
      ->capture_default_str();
  app.add_option("--database", config.database_url,
                 "Database: a SQLite file path, or postgresql://user:password@host:port/name "
                 "(default: DATA_DIR/chronavel.db)")
      ->envname("CHRONAVEL_DATABASE");
  app.add_option("--static-dir", config.static_dir, "Built pages to serve to browsers (single-page fallback)")
      ->envname("CHRONAVEL_STATIC_DIR")
      ->check(CLI::ExistingDirectory);
  app.add_option("--allowed-origin", config.allowed_origins,
                 "Origin allowed to call the service from a browser (repeatable; app://localhost always is)")
      ->envname("CHRONAVEL_ALLOWED_ORIGINS")
      ->delimiter(',');
  app.add_option("--trusted-proxy", config.trusted_proxies,
                 "Address or block (CIDR) of a proxy in front of the service whose X-Forwarded-For names the "
                 "client (repeatable)")
      ->envname("CHRONAVEL_TRUSTED_PROXIES")
      ->delimiter(',');
  app.add_option("--public-url", config.public_url, "Public base URL used in links in mail")
      ->envname("CHRONAVEL_PUBLIC_URL");
  app.add_option("--smtp-url", config.smtp.url,
                 "SMTP server, e.g. smtp://mail.example.com:587 (empty: outbox folder)")
      ->envname("CHRONAVEL_SMTP_URL");
  app.add_option("--smtp-user", config.smtp.user, "SMTP user name")->envname("CHRONAVEL_SMTP_USER");
  app.add_option("--smtp-password", config.smtp.password, "SMTP password (prefer the environment variable)")
      ->envname("CHRONAVEL_SMTP_PASSWORD");
  app.add_option("--smtp-from", config.smtp.from, "Sender of mail")
      ->envname("CHRONAVEL_SMTP_FROM")
      ->capture_default_str();
  app.add_option("--auth-rate-limit", config.auth_rate_limit,
                 "Sign-in, registration and password-reset attempts per client and minute")
      ->envname("CHRONAVEL_AUTH_RATE_LIMIT")
      ->check(CLI::Range(1, 1000000))
      ->capture_default_str();
  app.add_option("--io-threads", config.io_threads, "HTTP threads (0: one per core)")
      ->envname("CHRONAVEL_IO_THREADS")
      ->capture_default_str();
  app.add_option("--db-threads", config.worker_threads,
                 "Threads (and database connections) for blocking work")
      ->envname("CHRONAVEL_DB_THREADS")
      ->check(CLI::Range(1, 256))
      ->capture_default_str();
  app.add_option("--password-hash", config.password_hash,
                 "Argon2id cost: interactive, moderate or minimal (tests)")
      ->envname("CHRONAVEL_PASSWORD_HASH")
      ->check(CLI::IsMember({"interactive", "moderate", "minimal"}))
      ->capture_default_str();
  app.add_option("--session-cache-ms", config.session_cache_ms,
                 "How long a resolved sign-in is reused before it is looked up again (0: never)")
      ->envname("CHRONAVEL_SESSION_CACHE_MS")
      ->check(CLI::Range(0, 60000))
      ->capture_default_str();
  app.add_option("--max-connections", config.max_connections,
                 "Open connections at most; more wait until one closes")
      ->envname("CHRONAVEL_MAX_CONNECTIONS")
      ->check(CLI::Range(1, 1000000))
      ->capture_default_str();
  app.add_option(
         "--max-body-memory", config.max_body_memory,
         "Bytes of request bodies held at once across all connections (e.g. 256MiB); beyond, requests "
         "are answered 503 with Retry-After")
      ->envname("CHRONAVEL_MAX_BODY_MEMORY")
      ->transform(CLI::AsSizeValue(false))
      ->capture_default_str();
  std::string log_format = "text";
  app.add_option("--log-format", log_format, "text, or json for one JSON object per line")
      ->envname("CHRONAVEL_LOG_FORMAT")
      ->check(CLI::IsMember({"text", "json"}))
      ->capture_default_str();
  app.add_option("--secret-key-file", config.secret_key_file,
                 "32-byte key that encrypts issue-tracker secrets (default: secret.key in the data dir, made "
                 "on first start)");
  app.add_option("--clarity-id", config.clarity_id,
                 "Session-analytics project id for the served pages (empty: no analytics is loaded)")
      ->envname("CHRONAVEL_CLARITY_ID")
      ->check(CLI::Validator(
          [](std::string& id) -> std::string {
            bool ok = id.size() <= 64 &&
                      std::all_of(id.begin(), id.end(), [](unsigned char ch) { return std::isalnum(ch); });
            return ok ? std::string() : "must be letters and digits only, at most 64";
          },
          "ID"));
  app.add_flag("--allow-private-trackers", config.allow_private_trackers,
               "Let issue trackers be on loopback, private or link-local addresses (on-premises trackers)")
      ->envname("CHRONAVEL_ALLOW_PRIVATE_TRACKERS");
  app.add_flag("--allow-private-webhooks", config.allow_private_webhooks,
               "Let webhooks go to http:// and to loopback, private or link-local addresses")
      ->envname("CHRONAVEL_ALLOW_PRIVATE_WEBHOOKS");
  app.add_option("--webhook-retry-seconds", config.webhook_retry_seconds,
                 "First pause before a failed webhook delivery is retried; the schedule 30 s, 2 min, 10 min, "
                 "1 h, 6 h grows from it")
      ->envname("CHRONAVEL_WEBHOOK_RETRY_SECONDS")
      ->check(CLI::Range(0.001, 86400.0))
      ->capture_default_str();
  app.add_flag("--metrics", config.metrics, "Answer GET /metrics (Prometheus) on the service's address")
      ->envname("CHRONAVEL_METRICS");
  app.add_option(
         "--metrics-listen", config.metrics_listen,
         "Answer GET /metrics only on this HOST:PORT instead (keeps the figures off the public address)")
      ->envname("CHRONAVEL_METRICS_LISTEN");
  for (auto [provider, label, upper] :
       {std::tuple{&config.github, "GitHub", "GITHUB"}, std::tuple{&config.google, "Google", "GOOGLE"}}) {
    std::string lower = upper;
    for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    std::string env = std::string("CHRONAVEL_") + upper;
    app.add_option("--" + lower + "-client-id", provider->client_id,
                   std::string("OAuth client id for signing in with ") + label +
                       " (with the secret; else not offered)")
        ->envname(env + "_CLIENT_ID");
    app.add_option("--" + lower + "-client-secret", provider->client_secret,
                   std::string("OAuth client secret for ") + label + " (prefer the environment variable)")
        ->envname(env + "_CLIENT_SECRET");
    // The provider's endpoints: for tests against a local stand-in, so not in --help.
    for (auto [suffix, field] : {std::pair{"authorize-url", &provider->authorize_url},
                                 {"token-url", &provider->token_url},
                                 {"user-url", &provider->user_url},
                                 {"emails-url", &provider->emails_url}})
      app.add_option("--" + lower + "-" + suffix, *field)->group("");
  }
  bool quiet = false;
  app.add_flag("--no-access-log", quiet, "Do not log one line per request")
      ->envname("CHRONAVEL_NO_ACCESS_LOG");

  // Options of the service may also follow a command ("user set-admin EMAIL --data-dir DIR"):
  // a command hands what it does not know to the level above. Commands made below inherit this.
  app.fallthrough();

  std::string admin_email;
  auto* user_cmd = app.add_subcommand("user", "Operator commands for accounts");
  auto* set_admin_cmd = user_cmd->add_subcommand("set-admin", "Make an account an administrator");
  set_admin_cmd->add_option("email", admin_email, "E-mail address of the account")->required();
  auto* unset_admin_cmd =
      user_cmd->add_subcommand("unset-admin", "Take administrator rights from an account");
  unset_admin_cmd->add_option("email", admin_email, "E-mail address of the account")->required();
  user_cmd->require_subcommand(1);

  // Operator commands on the data: each takes one argument and acts on the configured database.
  std::string operation_argument;
  std::vector<CLI::App*> operations;
  for (auto [name, help, arg, arg_help] : {
           std::tuple{"backup",
                      "Write a consistent copy of the SQLite database (also while the service runs)", "file",
                      "File to write"},
           std::tuple{"restore", "Replace the SQLite database with a backup (not while a service runs)",
                      "file", "Backup to restore"},
           std::tuple{"export-user", "Print everything stored about one account as JSON", "email",
                      "E-mail address of the account"},
           std::tuple{"delete-user", "Remove an account and everything only it owns", "email",
                      "E-mail address of the account"},
       }) {
    auto* cmd = app.add_subcommand(name, help);
    cmd->add_option(arg, operation_argument, arg_help)->required();
    operations.push_back(cmd);
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }
  if (!parse_listen(listen, config)) {
    std::cerr << "chronavel-server: --listen must be HOST:PORT, got \"" << listen << "\"\n";
    return 2;
  }
  config.access_log = !quiet;
  chronavel::set_log_format(log_format);

  try {
    if (*set_admin_cmd) return set_admin(config, admin_email, true);
    if (*unset_admin_cmd) return set_admin(config, admin_email, false);
    for (auto* cmd : operations) {
      if (!*cmd) continue;
      try {
        return run_operation(config, cmd->get_name(), operation_argument);
      } catch (const std::exception& e) {
        std::cerr << "chronavel-server " << cmd->get_name() << ": " << e.what() << "\n";
        return 1;
      }
    }

    // While the service runs it holds its SQLite file, so a restore cannot replace it underfoot.
    std::optional<chronavel::operations::DatabaseHold> hold;
    if (auto path = chronavel::operations::sqlite_path(config.effective_database_url()))
      hold.emplace(*path, chronavel::operations::DatabaseHold::Mode::shared);

    chronavel::Application application(config);
    application.listen();
    spdlog::info("database {}", application.database().description());
    std::printf("Chronavel service listening on %s\n", application.url().c_str());
    std::fflush(stdout);
    application.run(true);
    spdlog::info("stopped");
    return 0;
  } catch (const std::exception& e) {
    // One line, whatever the driver's message looks like (libpq's spans several).
    std::string reason = e.what();
    for (auto& c : reason)
      if (c == '\n' || c == '\t' || c == '\r') c = ' ';
    while (!reason.empty() && reason.back() == ' ') reason.pop_back();
    std::cerr << "chronavel-server: cannot start: " << reason << "\n";
    return 1;
  }
}
