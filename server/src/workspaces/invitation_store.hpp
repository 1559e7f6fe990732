#pragma once
#include <optional>
#include <string>
#include <vector>

#include <soci/soci.h>

namespace chronavel::workspaces {

// An invitation as stored; the token is kept only as its hash.
struct Invitation {
  std::string id, workspace_id, workspace_name, email, email_key, role, inviter, status;
  long long expires_at = 0;
};

// The workspace's pending invitations, oldest first (id, email, role and expiry filled).
std::vector<Invitation> pending_invitations(soci::session& s, const std::string& workspace_id);
// Whether an account with the address is a member already.
bool address_is_member(soci::session& s, const std::string& workspace_id, const std::string& email_key);
// Stores a pending invitation; the address's older pending ones are marked replaced, so only the
// newest mail holds a usable link.
void insert_invitation(soci::session& s, const Invitation& invitation, const std::string& token_hash,
                       const std::string& invited_by, long long now);
void delete_invitation(soci::session& s, const std::string& id);
// Revokes a pending invitation of the workspace; false when there is none such.
bool revoke_invitation(soci::session& s, const std::string& workspace_id, const std::string& id,
                       long long now);
// The invitation a link names, with its workspace's name.
std::optional<Invitation> invitation_by_token_hash(soci::session& s, const std::string& token_hash);
// Answers a pending invitation; one answered meanwhile keeps its answer.
void answer_invitation(soci::session& s, const std::string& id, const std::string& status, long long now);

}  // namespace chronavel::workspaces
