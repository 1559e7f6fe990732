#pragma once
#include <optional>
#include <string>

#include <soci/soci.h>

#include "access/authentication.hpp"
#include "access/roles.hpp"
#include "http/message.hpp"

namespace chronavel::workspaces {

// The workspace a request acts in and the caller's role there.
struct Access {
  std::string workspace_id;
  Role role = Role::viewer;
  bool personal = false;
  std::string currency;
};

// From X-Workspace-Id, else the caller's personal workspace. 404 when the workspace does not
// exist, 403 when the caller is not a member.
Access resolve(soci::session& s, const account::CurrentUser& user, const http::Request& request);
// The same for a workspace named in the path.
Access resolve_id(soci::session& s, const account::CurrentUser& user, const std::string& workspace_id);

// Whether the request's API token (if any) may act in the workspace.
bool token_reaches(const account::CurrentUser& user, const std::string& workspace_id);
// 403 when the request came with an API token made for another workspace.
void require_token_reach(const account::CurrentUser& user, const std::string& workspace_id);

struct Caller {
  account::CurrentUser user;
  Access access;
};

// The request's memberId filter: none when it is absent, 400 when it names no member of the
// workspace (the same answer on every list, total and report that takes it).
std::optional<std::string> member_filter(soci::session& s, const std::string& workspace_id,
                                         const http::Request& request);

// The caller's access to a thing a member owns in a workspace (an entry, a planned block) that
// the caller means to change: `missing` (404) when the caller is no longer in that workspace, so
// its things read as absent, and `not_yours` (403) when another member owns it.
Access access_to_own(soci::session& s, const account::CurrentUser& user, const std::string& workspace_id,
                     const std::string& owner_id, const std::string& missing, const std::string& not_yours);

// 403 unless the role may manage projects, tags, rates and members.
void require_editor(const Access& access);

}  // namespace chronavel::workspaces
