#pragma once
#include <cstddef>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

#include <soci/soci.h>

#include "core/errors.hpp"

namespace chronavel::db {

enum class Dialect { sqlite, postgresql };

// Raised after a write transaction was rolled back because a unique index refused a row.
// `what()` carries the database's own text, which names the index.
class UniqueViolation : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  bool mentions(std::string_view index_or_column) const;
};

// Runs `work`; when a unique index whose name or columns mention one of `names` refuses a row,
// the caller gets 409 with `message` instead (the transaction has been rolled back).
template <class F>
auto conflict_on(std::initializer_list<std::string_view> names, std::string_view message, F&& work) {
  try {
    return work();
  } catch (const UniqueViolation& e) {
    for (auto name : names)
      if (e.mentions(name)) conflict(std::string(message));
    throw;
  }
}

class Database {
 public:
  // `url` is a SQLite file path (optionally prefixed "sqlite:") or a postgresql:// URL.
  Database(const std::string& url, std::size_t pool_size);
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  Dialect dialect() const { return dialect_; }
  const std::string& description() const { return description_; }

  // Applies pending migrations, each in its own transaction. Safe with several services
  // starting against one PostgreSQL at once.
  void migrate();

  template <class F>
  auto read(F&& work) {
    soci::session s(pool_);
    return work(s);
  }

  // One transaction that may read and then write. On SQLite it is BEGIN IMMEDIATE under an
  // in-process writer lock, so two requests never both read a stale snapshot and then collide.
  template <class F>
  auto write(F&& work) {
    soci::session s(pool_);
    std::unique_lock<std::mutex> lock;
    if (dialect_ == Dialect::sqlite) lock = std::unique_lock(sqlite_writer_);
    begin(s);
    try {
      if constexpr (std::is_void_v<decltype(work(s))>) {
        work(s);
        commit(s);
      } else {
        auto result = work(s);
        commit(s);
        return result;
      }
    } catch (...) {
      rollback(s);
      rethrow_translated();
    }
  }

 private:
  void begin(soci::session& s);
  void commit(soci::session& s);
  void rollback(soci::session& s) noexcept;
  [[noreturn]] static void rethrow_translated();

  Dialect dialect_;
  std::string description_;
  soci::connection_pool pool_;
  std::mutex sqlite_writer_;
};

}  // namespace chronavel::db
