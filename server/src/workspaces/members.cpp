#include <boost/json.hpp>

#include "core/errors.hpp"
#include "pipeline/pipeline.hpp"
#include "workspaces/store.hpp"
#include "workspaces/team.hpp"

namespace chronavel::workspaces {

namespace json = boost::json;
using http::Response;

namespace {

// The target's role, after the workspace row is locked: two owners changing roles at once
// then see each other's change, so the owner count below cannot go stale.
Role locked_member_role(Context& c, soci::session& s, const std::string& user_id) {
  c.db.lock_row(s, db::Table::workspaces, c.access.workspace_id);
  auto role = member_role(s, c.access.workspace_id, user_id);
  Role r = Role::viewer;
  if (!role || !parse_role(*role, r)) not_found("That person is not a member of this workspace.");
  return r;
}

json::object member_json(const std::string& user_id, Role role) {
  return {{"userId", user_id}, {"role", role_name(role)}};
}

bool is_last_owner(soci::session& s, const std::string& workspace_id, Role role) {
  if (role != Role::owner) return false;
  return owner_count(s, workspace_id) <= 1;
}

Response handle_set_role(Context& c) {
  auto text = c.json().required_string("role");
  Role role = Role::viewer;
  // Ownership is not handed out here: an owner can only be made by creating the workspace.
  if (!parse_role(text, role) || role == Role::owner) bad_request("role must be admin, member or viewer.");
  const auto& user_id = c.params.at("userId");
  c.tx([&](soci::session& s) {
    Role current = locked_member_role(c, s, user_id);
    if (is_last_owner(s, c.access.workspace_id, current))
      conflict("The workspace's last owner cannot be given another role.");
    set_member_role(s, c.access.workspace_id, user_id, role);
    c.changed({c.access.workspace_id, "member.role_changed", "member", user_id, member_json(user_id, current),
               member_json(user_id, role)});
  });
  return Response::json(json::object{{"ok", true}});
}

// The member's entries stay in the workspace; only the membership goes. Rights are read from
// the membership on every request, so the next request of the removed person is refused.
Response handle_remove(Context& c) {
  const auto& user_id = c.params.at("userId");
  c.tx([&](soci::session& s) {
    Role current = locked_member_role(c, s, user_id);
    if (is_last_owner(s, c.access.workspace_id, current))
      conflict("The workspace's last owner cannot be removed.");
    remove_member(s, c.access.workspace_id, user_id);
    c.changed(
        {c.access.workspace_id, "member.removed", "member", user_id, member_json(user_id, current), nullptr});
  });
  return Response::json(json::object{{"ok", true}});
}

// Anyone may leave a team workspace but its last owner, who would leave it without anybody able
// to manage it (deleting it is the way out). Entries stay, as when a member is removed.
Response handle_leave(Context& c) {
  c.tx([&](soci::session& s) {
    if (c.access.personal) bad_request("A personal workspace cannot be left.");
    Role current = locked_member_role(c, s, c.user.id);
    if (is_last_owner(s, c.access.workspace_id, current))
      conflict("The workspace's last owner cannot leave it; delete the workspace instead.");
    remove_member(s, c.access.workspace_id, c.user.id);
    c.changed({c.access.workspace_id, "member.left", "member", c.user.id, member_json(c.user.id, current),
               nullptr});
  });
  return Response::json(json::object{{"ok", true}});
}

}  // namespace

std::vector<RouteRule> member_routes(State&) {
  using enum Who;
  constexpr auto path = WorkspaceFrom::path;
  std::vector<RouteRule> rules{
      {{"PUT", "/api/workspaces/:id/members/:userId", owner, path, Tx::write}, handle_set_role},
      {{"DELETE", "/api/workspaces/:id/members/:userId", owner, path, Tx::write}, handle_remove},
      {{"POST", "/api/workspaces/:id/leave", member, path, Tx::write}, handle_leave},
  };
  return rules;
}

}  // namespace chronavel::workspaces
