#pragma once
#include <optional>
#include <string>

namespace chronavel::operations {

// The SQLite file a database URL names, or nothing for PostgreSQL.
std::optional<std::string> sqlite_path(const std::string& database_url);

// A running service holds its SQLite file with a shared lock for as long as it runs, so
// operator commands that must not run beside it (restore) can tell. Released on destruction.
class DatabaseHold {
 public:
  enum class Mode { shared, exclusive };
  // Throws std::runtime_error when the lock cannot be had (exclusive while a service runs).
  DatabaseHold(const std::string& path, Mode mode);
  ~DatabaseHold();
  DatabaseHold(const DatabaseHold&) = delete;
  DatabaseHold& operator=(const DatabaseHold&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace chronavel::operations
