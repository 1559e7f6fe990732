/*
 * Copies SQLite databases with SQLite's online backup API for backup and restore. backup_sqlite
 * reads the live file read-only, writes the copy to a .partial file beside the target, checks it
 * and renames it into place, removing the partial file on any failure. restore_sqlite checks the
 * source first, then takes an exclusive DatabaseHold so it cannot run beside a service, and copies
 * over the database through SQLite.
 */
#include "operations/backup.hpp"

#include <filesystem>
#include <memory>
#include <stdexcept>

#include <sqlite3.h>

#include "operations/sqlite_file.hpp"

namespace chronavel::operations {

namespace {

struct Closer {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Connection = std::unique_ptr<sqlite3, Closer>;

Connection open(const std::string& path, int flags) {
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  // Wrapped before rc is checked, since SQLite can hand back a handle even when opening fails, and
  // that handle must still be closed.
  Connection db(raw);
  if (rc != SQLITE_OK) {
    throw std::runtime_error("cannot open " + path + ": " + (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)));
  }
  // Waits up to 5000 ms for locks held by a running service instead of failing at once as busy.
  sqlite3_busy_timeout(raw, 5000);
  return db;
}

// Copies every page of `from` into `to` in one step, so the copy is one snapshot.
void copy_database(sqlite3* from, sqlite3* to, const std::string& what) {
  sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
  if (!backup) throw std::runtime_error(what + " failed: " + sqlite3_errmsg(to));
  int rc = sqlite3_backup_step(backup, -1);
  // Finish runs whatever step answered, so the backup object is released before any error is
  // thrown.
  sqlite3_backup_finish(backup);
  if (rc != SQLITE_DONE) throw std::runtime_error(what + " failed: " + sqlite3_errstr(rc));
}

std::string single_text(sqlite3* db, const char* sql) {
  sqlite3_stmt* st = nullptr;
  // Empty on a failed prepare, no row or a NULL value; both checks treat empty as a failure.
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) return {};
  std::string out;
  if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0))
    out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  sqlite3_finalize(st);
  return out;
}

void check_is_ours(sqlite3* db, const std::string& path) {
  if (single_text(db, "PRAGMA quick_check") != "ok")
    throw std::runtime_error(path + " is not an intact SQLite database");
  if (single_text(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name = 'schema_migrations'")
          .empty())
    throw std::runtime_error(path + " is not a Chronavel database (it has no schema_migrations table)");
}

}  // namespace

void backup_sqlite(const std::string& database_path, const std::string& target) {
  namespace fs = std::filesystem;
  if (!fs::exists(database_path)) throw std::runtime_error("there is no database at " + database_path);
  auto source = open(database_path, SQLITE_OPEN_READONLY);
  fs::path final_path(target);
  fs::path partial = final_path;
  partial += ".partial";
  std::error_code ignored;
  // Clears a partial file left by an earlier failed run first.
  fs::remove(partial, ignored);
  try {
    {
      auto copy = open(partial.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
      copy_database(source.get(), copy.get(), "the backup");
      // A backup is one file: keep no write-ahead log beside it.
      sqlite3_exec(copy.get(), "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
      check_is_ours(copy.get(), partial.string());
    }
    // The inner scope has already closed the copy, so rename moves a finished file and replaces
    // any old target.
    fs::rename(partial, final_path);
  } catch (...) {
    fs::remove(partial, ignored);
    throw;
  }
}

void restore_sqlite(const std::string& database_path, const std::string& source_path) {
  namespace fs = std::filesystem;
  if (!fs::exists(source_path)) throw std::runtime_error("there is no file " + source_path);
  auto source = open(source_path, SQLITE_OPEN_READONLY);
  check_is_ours(source.get(), source_path);
  if (auto parent = fs::path(database_path).parent_path(); !parent.empty()) fs::create_directories(parent);
  // Declared before target, so the database is closed before the hold is released.
  DatabaseHold hold(database_path, DatabaseHold::Mode::exclusive);
  // Written through SQLite, so the database's own write-ahead log stays consistent with it.
  auto target = open(database_path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  copy_database(source.get(), target.get(), "the restore");
}

}  // namespace chronavel::operations
