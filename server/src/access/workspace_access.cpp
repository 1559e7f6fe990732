/*
 * Finds the workspace a request acts in and the caller's role there, turning each refusal into an
 * HTTP error. resolve tries the X-Workspace-Id header, then the API token's own workspace, then
 * the personal workspace; resolve_id checks token reach before any query. access_to_own and
 * member_filter build on these for owned things and the memberId filter.
 */
#include "access/workspace_access.hpp"

#include "core/errors.hpp"
#include "http/query_params.hpp"

namespace chronavel::workspaces {

// True with no API token, with a token bound to no workspace (empty id), or with one bound to
// exactly this workspace.
bool token_reaches(const account::CurrentUser& user, const std::string& workspace_id) {
  return !user.api_token || user.api_token->workspace_id.empty() ||
         user.api_token->workspace_id == workspace_id;
}

void require_token_reach(const account::CurrentUser& user, const std::string& workspace_id) {
  if (!token_reaches(user, workspace_id)) forbidden("This token may only act in its own workspace.");
}

Access resolve_id(soci::session& s, const account::CurrentUser& user, const std::string& workspace_id) {
  require_token_reach(user, workspace_id);
  Access a;
  int personal = 0;
  std::string role;
  soci::indicator role_ind = soci::i_null;
  // LEFT JOIN keeps the workspace row for non-members: no row at all means 404, a row with a NULL
  // role means 403.
  s << "SELECT w.id, w.personal, w.currency, m.role FROM workspaces w "
       "LEFT JOIN workspace_members m ON m.workspace_id = w.id AND m.user_id = :u WHERE w.id = :id",
      soci::into(a.workspace_id), soci::into(personal), soci::into(a.currency), soci::into(role, role_ind),
      soci::use(user.id), soci::use(workspace_id);
  if (!s.got_data()) not_found("Workspace not found.");
  // A role text that parse_role does not know is refused like a missing membership.
  if (role_ind != soci::i_ok || !parse_role(role, a.role))
    forbidden("You are not a member of this workspace.");
  a.personal = personal != 0;
  return a;
}

Access access_to_own(soci::session& s, const account::CurrentUser& user, const std::string& workspace_id,
                     const std::string& owner_id, const std::string& missing, const std::string& not_yours) {
  Access access;
  try {
    access = resolve_id(s, user, workspace_id);
  } catch (const HttpError&) {
    not_found(missing);
  }
  if (owner_id != user.id) forbidden(not_yours);
  return access;
}

std::optional<std::string> member_filter(soci::session& s, const std::string& workspace_id,
                                         const http::Request& request) {
  auto member = query_text(request, "memberId");
  if (!member) return std::nullopt;
  int n = 0;
  s << "SELECT COUNT(*) FROM workspace_members WHERE workspace_id = :w AND user_id = :u", soci::into(n),
      soci::use(workspace_id), soci::use(*member);
  // An id that is not a member of this workspace gives 400, even if the user exists elsewhere.
  if (n == 0) bad_request("That member is not in this workspace.");
  return member;
}

Access resolve(soci::session& s, const account::CurrentUser& user, const http::Request& request) {
  // An empty header counts as absent and falls through to the token's or personal workspace.
  if (auto header = request.header("X-Workspace-Id"); header && !header->empty())
    return resolve_id(s, user, std::string(*header));
  // A token made for one workspace acts there when the request names none.
  if (user.api_token && !user.api_token->workspace_id.empty())
    return resolve_id(s, user, user.api_token->workspace_id);
  Access a;
  int personal = 0;
  std::string role;
  // Inner JOIN with personal = 1: only a personal workspace the caller is a member of is found.
  s << "SELECT w.id, w.personal, w.currency, m.role FROM workspaces w "
       "JOIN workspace_members m ON m.workspace_id = w.id AND m.user_id = :u WHERE w.personal = 1",
      soci::into(a.workspace_id), soci::into(personal), soci::into(a.currency), soci::into(role),
      soci::use(user.id);
  if (!s.got_data()) not_found("You have no personal workspace. Please name a workspace.");
  parse_role(role, a.role);
  a.personal = true;
  return a;
}

void require_editor(const Access& access) {
  if (!can_edit_resources(access.role)) forbidden("Only owners and admins of this workspace may do this.");
}

}  // namespace chronavel::workspaces
