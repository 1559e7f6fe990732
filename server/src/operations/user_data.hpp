#pragma once
#include <string>

#include <boost/json/object.hpp>

#include "db/database.hpp"

namespace chronavel::operations {

// Everything stored about one account, for a data-protection request: the profile, its
// memberships, the workspaces it alone owns with their projects, tags and rates, and its own
// time entries, plans and goals in every workspace. Secrets (password and token hashes) are
// left out. Throws std::runtime_error when there is no such account.
boost::json::object export_user(db::Database& db, const std::string& email);

struct DeletedUser {
  std::string user_id;
  int workspaces_deleted = 0;
  long long entries_deleted = 0;
};

// Removes the account and everything only it owns: its sessions, its own entries, plans and
// goals everywhere, and the workspaces where it is the only member. A team workspace where it
// is the only owner but others work is refused (ownership must move first), so deleting one
// person never deletes another's time. One transaction.
DeletedUser delete_user(db::Database& db, const std::string& email);

}  // namespace chronavel::operations
