#pragma once
#include <optional>
#include <string>
#include <vector>

#include <soci/soci.h>
#include <boost/json/object.hpp>

#include "workspaces/rules.hpp"

namespace chronavel::workspaces {

struct Workspace {
  std::string id;
  std::string name;
  std::string slug;
  std::optional<std::string> description;
  bool personal = false;
  std::string currency = "CZK";
  std::string time_zone = "UTC";  // IANA name; local dates of the workspace are counted in it
  Role role = Role::viewer;       // the caller's
  int member_count = 0;
};

boost::json::object to_json(const Workspace& w);

std::vector<Workspace> list_for_user(soci::session& s, const std::string& user_id);
std::optional<Workspace> find_for_user(soci::session& s, const std::string& workspace_id,
                                       const std::string& user_id);
bool exists(soci::session& s, const std::string& workspace_id);
// The zone the workspace's own dates (budget months, lock dates, approval weeks) are counted in;
// "UTC" for an unknown workspace.
std::string time_zone_of(soci::session& s, const std::string& workspace_id);

// Inserts the workspace and makes `owner_id` its owner. Throws db::UniqueViolation on a taken slug.
void insert(soci::session& s, const Workspace& w, const std::string& owner_id);
void update(soci::session& s, const Workspace& w);
// With the workspace go its members, entries and everything else that hangs on it.
void remove(soci::session& s, const std::string& workspace_id);

struct Member {
  std::string id, name, email;
  Role role = Role::viewer;
};
// The workspace's members by name (then id).
std::vector<Member> members_of(soci::session& s, const std::string& workspace_id);
// The member's role as stored; none when the person is not a member.
std::optional<std::string> member_role(soci::session& s, const std::string& workspace_id,
                                       const std::string& user_id);
bool is_member(soci::session& s, const std::string& workspace_id, const std::string& user_id);
int owner_count(soci::session& s, const std::string& workspace_id);
void add_member(soci::session& s, const std::string& workspace_id, const std::string& user_id,
                std::string_view role, long long joined_at);
std::string workspace_name(soci::session& s, const std::string& workspace_id);
void set_member_role(soci::session& s, const std::string& workspace_id, const std::string& user_id,
                     Role role);
void remove_member(soci::session& s, const std::string& workspace_id, const std::string& user_id);

// Every account gets one at registration.
// It starts in the zone remembered for the person (the one they signed up from), else UTC.
std::string create_personal_workspace(soci::session& s, const std::string& user_id,
                                      const std::string& user_name);

}  // namespace chronavel::workspaces
