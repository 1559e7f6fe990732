#include "db/database.hpp"

#include <filesystem>
#include <sstream>

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <soci/postgresql/soci-postgresql.h>
#include <soci/sqlite3/soci-sqlite3.h>
#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include "core/clock.hpp"
#include "db/migrations.hpp"

namespace chronavel::db {

namespace {

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

std::string quote_conninfo(std::string_view v) {
  std::string out = "'";
  for (char c : v) {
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
  for (auto param : u.params()) {
    if (param.key == "host" || param.key == "sslmode" || param.key == "connect_timeout" ||
        param.key == "application_name" || param.key == "options")
      out << param.key << '=' << quote_conninfo(param.value) << ' ';
  }
  std::string s = out.str();
  if (s.find("connect_timeout") == std::string::npos) s += "connect_timeout='5'";
  return s;
}

// Keeps user and password out of logs.
std::string redact(const std::string& url) {
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed) return "postgresql://…";
  boost::urls::url u = *parsed;
  if (u.has_userinfo()) u.set_userinfo("…");
  return std::string(u.buffer());
}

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

Database::Database(const std::string& url, std::size_t pool_size) : pool_(pool_size) {
  if (starts_with(url, "postgresql://") || starts_with(url, "postgres://")) {
    dialect_ = Dialect::postgresql;
    description_ = redact(url);
    std::string conninfo = postgres_conninfo(url);
    for (std::size_t i = 0; i < pool_size; ++i) {
      auto& s = pool_.at(i);
      s.open(soci::postgresql, conninfo);
      s << "SET TIME ZONE 'UTC'";
    }
  } else {
    dialect_ = Dialect::sqlite;
    std::string path = starts_with(url, "sqlite:") ? url.substr(7) : url;
    description_ = "sqlite:" + path;
    auto parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent);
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

void Database::begin(soci::session& s) {
  if (dialect_ == Dialect::sqlite) s << "BEGIN IMMEDIATE";
  else s << "BEGIN";
}

void Database::commit(soci::session& s) { s << "COMMIT"; }

void Database::rollback(soci::session& s) noexcept {
  try {
    s << "ROLLBACK";
  } catch (const std::exception& e) {
    spdlog::warn("rollback failed: {}", e.what());
  }
}

void Database::rethrow_translated() {
  try {
    throw;
  } catch (const soci::sqlite3_soci_error& e) {
    if (e.result() == SQLITE_CONSTRAINT && std::string_view(e.what()).find("UNIQUE") != std::string_view::npos)
      throw UniqueViolation(e.what());
    throw;
  } catch (const soci::postgresql_soci_error& e) {
    if (e.sqlstate() == "23505") throw UniqueViolation(e.what());
    throw;
  }
}

void Database::migrate() {
  write([&](soci::session& s) {
    s << "CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, name TEXT NOT NULL, "
         "applied_at BIGINT NOT NULL)";
  });
  for (const auto& m : migrations()) {
    write([&](soci::session& s) {
      // Several services may start against one PostgreSQL at once: one migrates, the others wait.
      if (dialect_ == Dialect::postgresql) s << "SELECT pg_advisory_xact_lock(7130501)";
      int applied = 0;
      s << "SELECT COUNT(*) FROM schema_migrations WHERE version = :v", soci::into(applied), soci::use(m.version);
      if (applied > 0) return;
      spdlog::info("applying migration {}", m.name);
      for (const auto& statement : split_statements(m.sql)) s << statement;
      std::string name = m.name;
      long long at = now_ms();
      s << "INSERT INTO schema_migrations (version, name, applied_at) VALUES (:v, :n, :a)", soci::use(m.version),
          soci::use(name), soci::use(at);
    });
  }
}

}  // namespace chronavel::db
