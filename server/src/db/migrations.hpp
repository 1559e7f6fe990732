#pragma once
#include <string>
#include <vector>

namespace chronavel::db {

struct Migration {
  int version;
  const char* name;
  const char* sql;
};

// Built from server/migrations/*.sql, ordered by version.
const std::vector<Migration>& migrations();

}  // namespace chronavel::db
