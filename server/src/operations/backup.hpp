#pragma once
#include <string>

namespace chronavel::operations {

// A consistent copy of the SQLite database at `database_path`, written to `target` (replaced
// atomically when complete). Safe while the service runs: the copy is one read transaction.
// Throws std::runtime_error with a sentence for the operator.
void backup_sqlite(const std::string& database_path, const std::string& target);

// Replaces the database with the copy in `source` after checking that it is one of ours.
// Refused while a service holds the database.
void restore_sqlite(const std::string& database_path, const std::string& source);

}  // namespace chronavel::operations
