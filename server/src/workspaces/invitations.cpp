/*
 * Serves team invitations: workspace editors list, create and revoke them, and the invitee
 * previews, accepts or declines them through the token in a mailed link. Creation stores the
 * invitation, with the token's hash only, in a write transaction that locks the workspace row,
 * then mails the raw token. If the mail fails, the row is deleted in a second transaction and the
 * caller gets a 502. The token routes hash the token and treat revoked and replaced invitations as
 * unknown, counting each lookup with auth_limiter. Each change is logged with before and after
 * JSON through c.changed or changed_on.
 */
#include <spdlog/spdlog.h>
#include <boost/json.hpp>

#include "account/routes.hpp"
#include "account/rules.hpp"
#include "core/crypto.hpp"
#include "core/errors.hpp"
#include "pipeline/pipeline.hpp"
#include "workspaces/invitation_store.hpp"
#include "workspaces/store.hpp"
#include "workspaces/team.hpp"

namespace chronavel::workspaces {

namespace json = boost::json;
using http::Response;

namespace {

// Seven days: 7 × 24 × 3600 × 1000 = 604,800,000 ms.
constexpr long long kInvitationLifetimeMs = 7LL * 24 * 3600 * 1000;

constexpr std::string_view kGone = "This invitation does not exist or was revoked.";

// One shape serves the list, the create response and the before/after values of the change log.
json::object invitation_json(const std::string& id, const std::string& email, const std::string& role,
                             long long expires_at) {
  return {{"id", id}, {"email", email}, {"role", role}, {"expiresAt", format_iso8601(expires_at)}};
}

// An invitation that its invitee answers, in the status given, for the log.
json::object answered_json(const Invitation& i, const std::string& status) {
  auto o = invitation_json(i.id, i.email, i.role, i.expires_at);
  o["status"] = status;
  return o;
}

Response handle_list(Context& c) {
  return c.tx([&](soci::session& s) {
    json::array out;
    for (const auto& i : pending_invitations(s, c.access.workspace_id))
      out.push_back(invitation_json(i.id, i.email, i.role, i.expires_at));
    return Response::json(std::move(out));
  });
}

// "admin" takes "an"; any other role name takes "a", as in "a member" or "a viewer".
std::string role_label(std::string_view role) {
  return role == "admin" ? "an admin" : "a " + std::string(role);
}

// Validation, the personal-workspace check and the rate limit all come before any database write.
// The owner role can never be invited.
Response handle_create(State& svc, Context& c) {
  const auto& body = c.json();
  auto email = account::trim(body.required_string("email"));
  if (!account::valid_email(email)) bad_request("Please enter a valid email address.");
  auto role_text = body.required_string("role");
  Role role = Role::viewer;
  if (!parse_role(role_text, role) || role == Role::owner)
    bad_request("role must be admin, member or viewer.");
  if (c.access.personal)
    bad_request("A personal workspace cannot have other members. Create a team workspace first.");
  if (!svc.invitation_limiter.allow(c.access.workspace_id))
    throw HttpError(429,
                    "This workspace has sent many invitations in the last hour. Please try again later.");

  std::string key = account::email_key(email);
  // The raw token exists only in memory and in the mailed link; the store keeps its sha256 hash.
  std::string token = crypto::random_token();
  std::string id = crypto::uuid_v4();
  std::string inviter = c.user.name.empty() ? c.user.email : c.user.name;
  long long now = c.now();
  long long expires = now + kInvitationLifetimeMs;
  // Locking the workspace row serializes concurrent invitations, so the membership check and the
  // replace-then-insert see one consistent state. The transaction returns the workspace name for
  // the mail.
  std::string workspace_name = svc.db.write([&](soci::session& s) {
    svc.db.lock_row(s, db::Table::workspaces, c.access.workspace_id);
    if (address_is_member(s, c.access.workspace_id, key))
      conflict(email + " is already a member of this workspace.");
    Invitation invitation{
        id, c.access.workspace_id, {}, email, key, std::string(role_name(role)), inviter, "pending", expires};
    insert_invitation(s, invitation, crypto::sha256_hex(token), c.user.id, now);
    // Uses changed_on with the explicit session, because this handler opens its own transactions
    // instead of running in c.tx.
    c.changed_on(s, {c.access.workspace_id, "invitation.created", "invitation", id, nullptr,
                     invitation_json(id, email, std::string(role_name(role)), expires)});
    return workspaces::workspace_name(s, c.access.workspace_id);
  });

  // Mailed only once the invitation is stored, so the link in the mail always works.
  std::string link = svc.public_url + "/invite/" + token;
  try {
    svc.mailer.send({email, inviter + " invited you to " + workspace_name + " on Chronavel",
                     inviter + " invited you to join the workspace \"" + workspace_name +
                         "\" on Chronavel as " + role_label(role_name(role)) +
                         ".\n\nOpen this link within seven days to accept:\n\n" + link +
                         "\n\nIf you do not know " + inviter + ", ignore this message.\n"});
  } catch (const std::exception& e) {
    spdlog::error("invitation mail could not be sent: {}", e.what());
    // Nobody got the link, so the invitation would only sit in the list as if it had been sent.
    svc.db.write([&](soci::session& s) {
      delete_invitation(s, id);
      c.changed_on(s, {c.access.workspace_id, "invitation.deleted", "invitation", id,
                       invitation_json(id, email, std::string(role_name(role)), expires), nullptr});
    });
    throw HttpError(502, "The invitation mail could not be sent. Please try again later.");
  }
  return Response::json(invitation_json(id, email, std::string(role_name(role)), expires), 201);
}

Response handle_revoke(Context& c) {
  return c.tx([&](soci::session& s) {
    const auto& id = c.params.at("invitationId");
    // Starts with only the id and is filled in when the invitation is still pending. If it is not
    // pending, the revoke below fails with 404 anyway.
    json::value before = json::object{{"id", id}};
    for (const auto& i : pending_invitations(s, c.access.workspace_id))
      if (i.id == id) before = invitation_json(i.id, i.email, i.role, i.expires_at);
    if (!revoke_invitation(s, c.access.workspace_id, id, c.now())) not_found("Invitation not found.");
    c.changed({c.access.workspace_id, "invitation.revoked", "invitation", id, std::move(before), nullptr});
    return Response::json(json::object{{"ok", true}});
  });
}

// The invitation a link names; revoked and replaced ones are as good as unknown.
Invitation find_by_token(soci::session& s, const std::string& token) {
  auto i = invitation_by_token_hash(s, crypto::sha256_hex(token));
  // Expired, accepted and declined invitations are still returned; the callers decide what those
  // states mean.
  if (!i || i->status == "revoked" || i->status == "replaced") not_found(std::string(kGone));
  return *i;
}

// Tokens are long and random; counting lookups per client keeps guessing them out of reach anyway.
Response handle_preview(State& svc, Context& c) {
  // Counts the lookup before touching the database, so each guess uses up the client's allowance
  // even when the token is unknown.
  account::limit_attempts(svc.auth_limiter, "invitation", c.request, "");
  return c.tx([&](soci::session& s) {
    auto i = find_by_token(s, c.params.at("token"));
    return Response::json(json::object{{"status", i.status},
                                       {"workspaceName", i.workspace_name},
                                       {"inviterName", i.inviter},
                                       {"role", i.role},
                                       {"email", i.email},
                                       {"expiresAt", format_iso8601(i.expires_at)}});
  });
}

// The invitation of the body's token, checked against the signed-in account.
Invitation invitation_for_caller(State& svc, Context& c, soci::session& s) {
  // Accept and decline count against the same "invitation" allowance as the preview.
  account::limit_attempts(svc.auth_limiter, "invitation", c.request, "");
  auto token = c.json().required_string("token");
  auto i = find_by_token(s, token);
  // Compares normalised keys, so spelling differences that email_key removes do not matter.
  if (i.email_key != account::email_key(c.user.email))
    forbidden("This invitation was sent to another email address. Sign in with that address to answer it.");
  return i;
}

Response handle_accept(State& svc, Context& c) {
  return c.tx([&](soci::session& s) {
    auto i = invitation_for_caller(svc, c, s);
    long long now = c.now();
    auto joined = [&] {
      return Response::json(
          json::object{{"workspaceId", i.workspace_id}, {"workspaceName", i.workspace_name}});
    };
    // A repeated accept returns success only while the caller is still a member; otherwise it is a
    // conflict.
    if (i.status == "accepted") {
      // A second click on the link is harmless; it does not bring back someone removed since.
      if (is_member(s, i.workspace_id, c.user.id)) return joined();
      conflict("This invitation has already been used.");
    }
    // Declined invitations land here with a 409 that names their status.
    if (i.status != "pending") conflict("This invitation has already been " + i.status + ".");
    // An invitation is already expired at the exact millisecond of expires_at.
    if (i.expires_at <= now)
      throw HttpError(410, "This invitation has expired. Ask the workspace admin to send a new one.");
    // Locks the workspace before the membership check so that a concurrent accept or removal
    // cannot interleave with it.
    c.db.lock_row(s, db::Table::workspaces, i.workspace_id);
    // Someone who is a member already keeps the role they have.
    if (!is_member(s, i.workspace_id, c.user.id)) add_member(s, i.workspace_id, c.user.id, i.role, now);
    answer_invitation(s, i.id, "accepted", now);
    // The before value uses i.status, which can only be "pending" at this point.
    c.changed({i.workspace_id, "invitation.accepted", "invitation", i.id, answered_json(i, i.status),
               answered_json(i, "accepted")});
    return joined();
  });
}

Response handle_decline(State& svc, Context& c) {
  return c.tx([&](soci::session& s) {
    auto i = invitation_for_caller(svc, c, s);
    // Expiry is not checked, so an expired pending invitation can still be declined. An already
    // declined one returns ok without logging anything again.
    if (i.status == "accepted") conflict("This invitation has already been accepted.");
    if (i.status == "pending") {
      answer_invitation(s, i.id, "declined", c.now());
      c.changed({i.workspace_id, "invitation.declined", "invitation", i.id, answered_json(i, i.status),
                 answered_json(i, "declined")});
    }
    return Response::json(json::object{{"ok", true}});
  });
}

}  // namespace

// Create uses Tx::own because it manages its own transactions around the mail. The token routes
// take no workspace from the path.
std::vector<RouteRule> invitation_routes(State& svc) {
  using enum Who;
  constexpr auto none = WorkspaceFrom::none, path = WorkspaceFrom::path;
  std::vector<RouteRule> rules{
      {{"GET", "/api/workspaces/:id/invitations", member, path, Tx::read}, handle_list},
      {{"POST", "/api/workspaces/:id/invitations", editor, path, Tx::own}, with(svc, handle_create)},
      {{"DELETE", "/api/workspaces/:id/invitations/:invitationId", editor, path, Tx::write}, handle_revoke},
      {{"GET", "/api/invitations/:token", anyone, none, Tx::read}, with(svc, handle_preview)},
      {{"POST", "/api/invitations/accept", signed_in, none, Tx::write}, with(svc, handle_accept)},
      {{"POST", "/api/invitations/decline", signed_in, none, Tx::write}, with(svc, handle_decline)},
  };
  return rules;
}

}  // namespace chronavel::workspaces
