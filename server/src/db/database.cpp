/*
 * Opens a pool of SOCI sessions on SQLite or PostgreSQL, chosen by the URL's scheme, and supplies
 * the steps that Database::transact chains together. Each attempt runs ensure_connected, begin,
 * the work and commit. On any exception, classify decides between retry, reconnect and none,
 * rollback always runs, pause_before_retry spaces out retries, and rethrow_translated turns the
 * final error into UniqueViolation, Unavailable or the original exception. The same file converts
 * PostgreSQL URLs to libpq key=value form, hides credentials for logs, applies migrations and
 * takes row locks.
 */
#include "db/database.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <sstream>
#include <thread>

#include <libpq-fe.h>
#include <soci/postgresql/soci-postgresql.h>
#include <soci/sqlite3/soci-sqlite3.h>
#include <spdlog/spdlog.h>
#include <sqlite3.h>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include "core/clock.hpp"
#include "db/migrations.hpp"

namespace chronavel::db {

namespace {

bool starts_with(std::string_view s, std::string_view p) {
  return s.substr(0, p.size()) == p;
}

std::string quote_conninfo(std::string_view v) {
  std::string out = "'";
  for (char c : v) {
    // Values are single-quoted with backslash escapes, so O'Neil becomes 'O\'Neil' and spaces or
    // quotes cannot split a pair.
    if (c == '\\' || c == '\'') out += '\\';
    out += c;
  }
  return out + "'";
}

// SOCI 4.0 re-parses its connection string, so a postgresql:// URL must become key=value pairs.
std::string postgres_conninfo(const std::string& url) {
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed) throw std::runtime_error("the database URL is not a valid URL");
  const auto& u = *parsed;
  std::ostringstream out;
  if (u.has_authority() && !u.encoded_host().empty()) out << "host=" << quote_conninfo(u.host()) << ' ';
  if (u.has_port()) out << "port=" << quote_conninfo(u.port()) << ' ';
  std::string path = u.path();
  while (!path.empty() && path.front() == '/') path.erase(path.begin());
  if (!path.empty()) out << "dbname=" << quote_conninfo(path) << ' ';
  if (u.has_userinfo()) {
    out << "user=" << quote_conninfo(u.user()) << ' ';
    if (u.has_password()) out << "password=" << quote_conninfo(u.password()) << ' ';
  }
  std::string options;
  // Only these query parameters are passed on; any other is dropped. "options" is kept so the
  // fixed settings can be added to it.
  for (auto param : u.params()) {
    if (param.key == "options")
      options = param.value;
    else if (param.key == "host" || param.key == "sslmode" || param.key == "connect_timeout" ||
             param.key == "application_name")
      out << param.key << '=' << quote_conninfo(param.value) << ' ';
  }
  // Every connection, including one opened again after the server restarted, works in UTC, and
  // no statement hangs a request for long.
  options += " -c TimeZone=UTC -c statement_timeout=30000";
  out << "options=" << quote_conninfo(options) << ' ';
  // A server that vanished without closing the connection is noticed within seconds rather
  // than after the operating system's TCP timeouts.
  out << "keepalives='1' keepalives_idle='5' keepalives_interval='2' keepalives_count='2' "
         "tcp_user_timeout='5000' ";
  std::string s = out.str();
  // Without a connect_timeout from the URL, connecting waits at most 3 seconds.
  if (s.find("connect_timeout") == std::string::npos) s += "connect_timeout='3'";
  return s;
}

// Only for sessions of a PostgreSQL database (SOCI's backend types carry no exported RTTI).
PGconn* pg_connection(soci::session& s) {
  auto* backend = static_cast<soci::postgresql_session_backend*>(s.get_backend());
  return backend ? backend->conn_ : nullptr;
}

}  // namespace

// Keeps user and password out of logs.
std::string redact_database_url(const std::string& url) {
  auto parsed = boost::urls::parse_uri(url);
  // An unparsable URL is never echoed, since it might still contain credentials.
  if (!parsed) return "postgresql://…";
  boost::urls::url u = *parsed;
  if (!u.has_userinfo()) return std::string(u.buffer());
  // Put in as text: the URL's own setter would percent-encode the ellipsis.
  u.remove_userinfo();
  std::string text(u.buffer());
  auto authority = text.find("//");
  return authority == std::string::npos ? text : text.insert(authority + 2, "…@");
}

namespace {

// Lines whose first non-blank characters are "--" are dropped whole. A statement ends at a line
// whose last non-blank character is ';'. A semicolon in the middle of a line does not split, and
// leftover text without a final semicolon becomes the last statement.
std::vector<std::string> split_statements(const char* sql) {
  std::vector<std::string> out;
  std::string current;
  std::istringstream in(sql);
  std::string line;
  while (std::getline(in, line)) {
    auto first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line.compare(first, 2, "--") == 0) continue;
    current += line;
    current += '\n';
    if (line.find_last_not_of(" \t\r") != std::string::npos && line[line.find_last_not_of(" \t\r")] == ';') {
      out.push_back(current);
      current.clear();
    }
  }
  if (current.find_first_not_of(" \t\n") != std::string::npos) out.push_back(current);
  return out;
}

}  // namespace

bool UniqueViolation::mentions(std::string_view name) const {
  return std::string_view(what()).find(name) != std::string_view::npos;
}

std::string unique_violation_text(const std::exception& e) {
  // SQLite reports only a generic constraint code, so its message text must say UNIQUE. PostgreSQL
  // is recognised by SQLSTATE 23505, unique_violation.
  if (const auto* lite = dynamic_cast<const soci::sqlite3_soci_error*>(&e)) {
    if (lite->result() == SQLITE_CONSTRAINT &&
        std::string_view(e.what()).find("UNIQUE") != std::string_view::npos)
      return e.what();
  } else if (const auto* pg = dynamic_cast<const soci::postgresql_soci_error*>(&e)) {
    if (pg->sqlstate() == "23505") return e.what();
  }
  return {};
}

Database::Database(const std::string& url, std::size_t pool_size) : pool_(pool_size) {
  // Any URL without a PostgreSQL scheme is taken as a SQLite path.
  if (starts_with(url, "postgresql://") || starts_with(url, "postgres://")) {
    dialect_ = Dialect::postgresql;
    description_ = redact_database_url(url);
    std::string conninfo = postgres_conninfo(url);
    for (std::size_t i = 0; i < pool_size; ++i) {
      auto& s = pool_.at(i);
      // Every pooled session is opened here, so an unreachable server makes the constructor throw.
      s.open(soci::postgresql, conninfo);
    }
  } else {
    dialect_ = Dialect::sqlite;
    std::string path = starts_with(url, "sqlite:") ? url.substr(7) : url;
    description_ = "sqlite:" + path;
    auto parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent);
    // The file holds every account's data: made readable by the service's user only, whatever
    // the umask. SQLite gives its -wal and -shm files the mode of the database file.
    if (path != ":memory:") {
      // O_EXCL means only a newly created file is touched, and an existing file keeps its mode.
      // fchmod is applied because open's mode is reduced by the umask.
      int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd >= 0) {
        ::fchmod(fd, 0600);
        ::close(fd);
      }
    }
    for (std::size_t i = 0; i < pool_size; ++i) {
      auto& s = pool_.at(i);
      s.open(soci::sqlite3, "db=\"" + path + "\" timeout=5 synchronous=normal");
      if (i == 0) s << "PRAGMA journal_mode=WAL";
      s << "PRAGMA foreign_keys=ON";
      // Reports scan long histories: keep pages in memory rather than re-reading them per query.
      s << "PRAGMA cache_size=-32768";
      s << "PRAGMA mmap_size=268435456";
    }
  }
}

void Database::begin(soci::session& s, bool writes) {
  // BEGIN IMMEDIATE takes SQLite's write lock at once, so a busy answer comes before `work` has
  // run.
  if (dialect_ == Dialect::sqlite) s << (writes ? "BEGIN IMMEDIATE" : "BEGIN");
  // Repeatable read gives a read one snapshot for all its statements; read-only transactions
  // never fail to serialize there.
  else
    s << (writes ? "BEGIN" : "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
}

void Database::commit(soci::session& s) {
  s << "COMMIT";
}

void Database::rollback(soci::session& s) noexcept {
  if (dialect_ == Dialect::postgresql) {
    auto* conn = pg_connection(s);
    // A dead connection or one with no open transaction skips ROLLBACK, which could only fail
    // there.
    if (!conn || PQstatus(conn) != CONNECTION_OK || PQtransactionStatus(conn) == PQTRANS_IDLE) return;
  }
  try {
    s << "ROLLBACK";
  } catch (const std::exception& e) {
    spdlog::warn("rollback failed: {}", e.what());
  }
}

void Database::ensure_connected(soci::session& s) {
  if (dialect_ != Dialect::postgresql) return;
  auto* conn = pg_connection(s);
  if (conn && PQstatus(conn) == CONNECTION_OK) return;
  // A PostgreSQL session found broken is reopened before BEGIN. If that fails, the request ends as
  // Unavailable.
  if (!reconnect(s)) throw Unavailable("the database connection is lost and could not be opened again");
}

bool Database::reconnect(soci::session& s) noexcept {
  if (dialect_ != Dialect::postgresql) return false;
  try {
    s.reconnect();
    auto* conn = pg_connection(s);
    bool ok = conn && PQstatus(conn) == CONNECTION_OK;
    if (ok) spdlog::info("database connection opened again");
    return ok;
  } catch (const std::exception& e) {
    spdlog::warn("database connection could not be opened again: {}", e.what());
    return false;
  }
}

Database::Failure Database::classify(soci::session& s, std::exception_ptr error, bool committing) const {
  try {
    std::rethrow_exception(error);
  } catch (const soci::postgresql_soci_error& e) {
    auto state = e.sqlstate();
    // 40P01 is a deadlock and 40001 a serialization failure; both roll back cleanly and are
    // retried.
    if (state == "40P01" || state == "40001") return Failure::retry;
    auto* conn = pg_connection(s);
    // Class 08 codes and 57P01–57P03 mean the connection is gone or the server is shutting down or
    // starting.
    bool lost = !conn || PQstatus(conn) != CONNECTION_OK || state.rfind("08", 0) == 0 || state == "57P01" ||
                state == "57P02" || state == "57P03";
    // A commit whose answer never came may have been applied: it is not run twice.
    if (lost) return committing ? Failure::none : Failure::reconnect;
  } catch (const soci::sqlite3_soci_error& e) {
    // SQLite answers busy or locked when another connection holds the lock; those are retried.
    if (e.result() == SQLITE_BUSY || e.result() == SQLITE_LOCKED) return Failure::retry;
  } catch (const soci::soci_error& e) {
    // Some libpq failures (a connection closed under a statement) reach SOCI without a state.
    if (dialect_ == Dialect::postgresql && !committing) {
      auto* conn = pg_connection(s);
      if (!conn || PQstatus(conn) != CONNECTION_OK) return Failure::reconnect;
    }
  } catch (...) {
  }
  // Anything else, including constraint errors, is passed through unchanged.
  return Failure::none;
}

void Database::pause_before_retry(int attempt) {
  // 5, 10, 20, 40 … ms with jitter, so the transactions that collided do not collide again.
  thread_local std::minstd_rand random(std::random_device{}());
  // The shift is capped at 5. Attempts 1 to 5 give bases of 5, 10, 20, 40 and 80 ms, each spread
  // from half to one and a half times the base; 5 ms becomes 2–7 ms.
  int base = 5 << std::min(attempt - 1, 5);
  std::uniform_int_distribution<int> spread(base / 2, base + base / 2);
  std::this_thread::sleep_for(std::chrono::milliseconds(spread(random)));
}

void Database::rethrow_translated(Failure failure) {
  try {
    // This must be called inside a catch handler, because it re-raises the exception in flight.
    throw;
  } catch (const soci::soci_error& e) {
    // A unique-index refusal is reported as such whatever the failure kind.
    if (auto text = unique_violation_text(e); !text.empty()) throw UniqueViolation(text);
    if (failure == Failure::retry) {
      spdlog::warn("database stayed busy after {} attempts: {}", kMaxAttempts, e.what());
      throw Unavailable("the database stayed busy");
    }
    if (failure == Failure::reconnect) {
      spdlog::warn("database connection lost: {}", e.what());
      throw Unavailable("the database connection is lost");
    }
    throw;
  }
}

bool Database::lock_row(soci::session& s, Table table, const std::string& id) {
  // The array is indexed by Table's enumerators, so its order must match the enum.
  static constexpr const char* kLock[] = {
      "SELECT id FROM users WHERE id = :id",        "SELECT id FROM workspaces WHERE id = :id",
      "SELECT id FROM time_entries WHERE id = :id", "SELECT id FROM scheduled_entries WHERE id = :id",
      "SELECT id FROM projects WHERE id = :id",     "SELECT id FROM tags WHERE id = :id",
  };
  std::string sql = kLock[static_cast<int>(table)];
  // PostgreSQL holds the row until commit. SQLite has no FOR UPDATE and needs none under its
  // single writer.
  if (dialect_ == Dialect::postgresql) sql += " FOR UPDATE";
  std::string found;
  s << sql, soci::into(found), soci::use(id);
  return s.got_data();
}

bool Database::healthy() {
  try {
    // The check runs as a normal read, so it gets the same reconnect and retry handling as
    // requests.
    return read([](soci::session& s) {
      int one = 0;
      s << "SELECT 1", soci::into(one);
      return one == 1;
    });
  } catch (const std::exception& e) {
    spdlog::warn("health check: the database does not answer: {}", e.what());
    return false;
  }
}

void Database::migrate() {
  // The bookkeeping table is created in its own transaction before any migration looks it up.
  write([&](soci::session& s) {
    s << "CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, name TEXT NOT NULL, "
         "applied_at BIGINT NOT NULL)";
  });
  for (const auto& m : migrations()) {
    // A migration's statements and its version row commit together, so a failed migration leaves
    // no record and is attempted again at the next start.
    write([&](soci::session& s) {
      // Several services may start against one PostgreSQL at once: one migrates, the others wait.
      if (dialect_ == Dialect::postgresql) s << "SELECT pg_advisory_xact_lock(7130501)";
      int applied = 0;
      s << "SELECT COUNT(*) FROM schema_migrations WHERE version = :v", soci::into(applied),
          soci::use(m.version);
      // An already applied version just commits an empty transaction.
      if (applied > 0) return;
      spdlog::info("applying migration {}", m.name);
      for (const auto& statement : split_statements(m.sql)) s << statement;
      std::string name = m.name;
      long long at = now_ms();
      s << "INSERT INTO schema_migrations (version, name, applied_at) VALUES (:v, :n, :a)",
          soci::use(m.version), soci::use(name), soci::use(at);
    });
  }
}

}  // namespace chronavel::db
