#pragma once
#include <chrono>
#include <cstddef>
#include <functional>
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

// The database could not be reached (or kept refusing with deadlocks and busy answers) after the
// bounded retries: the request is answered 503 and may be sent again.
class Unavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A database URL as the log shows it: user and password replaced by "…".
std::string redact_database_url(const std::string& url);

// The database's text when `e` is a unique-index refusal, else empty.
std::string unique_violation_text(const std::exception& e);

// Runs `work`; when a unique index whose name or columns mention one of `names` refuses a row,
// the caller gets 409 with `message` instead (the transaction is rolled back). Works inside a
// transaction as well as around one.
template <class F>
auto conflict_on(std::initializer_list<std::string_view> names, std::string_view message, F&& work) {
  try {
    return work();
  } catch (const UniqueViolation& e) {
    for (auto name : names)
      if (e.mentions(name)) conflict(std::string(message));
    throw;
  } catch (const HttpError&) {
    throw;
  } catch (const std::exception& e) {
    auto text = unique_violation_text(e);
    if (!text.empty())
      for (auto name : names)
        if (text.find(name) != std::string::npos) conflict(std::string(message));
    throw;
  }
}

// Lock order. Every write transaction takes the rows it changes in this order, so two
// transactions never wait for each other in a circle (PostgreSQL; SQLite runs one writer at a time):
//
//   idempotency keys → users → workspaces (and their members) → time entries (and their tag links) → planned
//   entries → projects → tags → entries version counters
//
// - A row referenced by a foreign key is share-locked when the referencing row is written: an
//   entry written with a project counts as taking the project after the entry, which the order
//   allows. So deleting a project or a tag first locks the entries that point at it.
// - Timer writes (start, stop, create, edit, delete of an entry) lock the user's row first, so
//   one user's entry writes run one after the other and each reads what the previous committed.
// - A write that changes a row from what it read either sets only the sent columns or locks the
//   row first (`lock_row`), never writes back a stale copy.
// - The entries version counter is the last row any transaction takes.
// - An Idempotency-Key is claimed before anything else, so a request waiting for another with the
//   same key holds nothing the other needs.
enum class Table { users, workspaces, time_entries, scheduled_entries, projects, tags };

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

  // One read-only transaction: one consistent view of the data, and no write slips in.
  template <class F>
  auto read(F&& work) {
    return transact(false, work);
  }

  // One transaction that may read and then write. On SQLite it is BEGIN IMMEDIATE under an
  // in-process writer lock, so two requests never both read a stale snapshot and then collide.
  // A deadlock, serialization failure or busy database rolls back and runs `work` again (a few
  // times, with jitter), as does a broken connection before the commit: `work` must have no
  // effect outside the transaction that a second run would repeat wrongly.
  template <class F>
  auto write(F&& work) {
    return transact(true, work);
  }

  // Locks one row for the rest of the write transaction (PostgreSQL; SQLite's single writer
  // already excludes others). Answers whether the row exists.
  bool lock_row(soci::session& s, Table table, const std::string& id);

  // Whether the database answers, within a few seconds.
  bool healthy();

  // Told how long each transaction waited for a pooled connection (seconds). Set before use.
  void observe_pool_waits(std::function<void(double)> observer) { pool_wait_observer_ = std::move(observer); }

 private:
  enum class Failure { none, retry, reconnect };

  template <class F>
  auto transact(bool writes, F& work) {
    int transient = 0, broken = 0;
    for (;;) {
      auto asked = std::chrono::steady_clock::now();
      soci::session s(pool_);
      if (pool_wait_observer_)
        pool_wait_observer_(std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count());
      std::unique_lock<std::mutex> lock;
      if (writes && dialect_ == Dialect::sqlite) lock = std::unique_lock(sqlite_writer_);
      bool committing = false;
      Failure failure = Failure::none;
      try {
        ensure_connected(s);
        begin(s, writes);
        if constexpr (std::is_void_v<decltype(work(s))>) {
          work(s);
          committing = true;
          commit(s);
          return;
        } else {
          auto result = work(s);
          committing = true;
          commit(s);
          return result;
        }
      } catch (...) {
        failure = classify(s, std::current_exception(), committing);
        rollback(s);
        if (failure == Failure::retry && ++transient < kMaxAttempts) {
          lock = {};
          pause_before_retry(transient);
          continue;
        }
        // A connection lost before the commit took nothing with it: run once more on a new one.
        if (failure == Failure::reconnect && ++broken < 2 && reconnect(s)) continue;
        rethrow_translated(failure);
      }
    }
  }

  static constexpr int kMaxAttempts = 6;
  void begin(soci::session& s, bool writes);
  void commit(soci::session& s);
  void rollback(soci::session& s) noexcept;
  void ensure_connected(soci::session& s);
  bool reconnect(soci::session& s) noexcept;
  Failure classify(soci::session& s, std::exception_ptr error, bool committing) const;
  static void pause_before_retry(int attempt);
  [[noreturn]] static void rethrow_translated(Failure failure);

  std::function<void(double)> pool_wait_observer_;
  Dialect dialect_;
  std::string description_;
  soci::connection_pool pool_;
  std::mutex sqlite_writer_;
};

}  // namespace chronavel::db
