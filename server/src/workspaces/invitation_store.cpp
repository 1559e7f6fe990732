/*
 * Holds the SQL for workspace invitations. Rows move from "pending" to "replaced", "revoked" or
 * the status that answer_invitation writes. The updates that change a status match only pending
 * rows, so a row already answered or withdrawn keeps its state. Tokens are stored only as hashes.
 * Times are millisecond counts.
 */
#include "workspaces/invitation_store.hpp"

namespace chronavel::workspaces {

std::vector<Invitation> pending_invitations(soci::session& s, const std::string& workspace_id) {
  Invitation i;
  std::string pending = "pending";
  // Every fetch overwrites the one bound Invitation, and the loop copies it into the result. The
  // id breaks ties between rows with the same created_at.
  soci::statement st = (s.prepare << "SELECT id, email, role, expires_at FROM workspace_invitations "
                                     "WHERE workspace_id = :w AND status = :s ORDER BY created_at, id",
                        soci::into(i.id), soci::into(i.email), soci::into(i.role), soci::into(i.expires_at),
                        soci::use(workspace_id), soci::use(pending));
  st.execute();
  std::vector<Invitation> out;
  while (st.fetch()) out.push_back(i);
  return out;
}

bool address_is_member(soci::session& s, const std::string& workspace_id, const std::string& email_key) {
  int members = 0;
  // Matches on users' email_key, so callers must pass the key that account::email_key produces,
  // not the raw address.
  s << "SELECT COUNT(*) FROM workspace_members m JOIN users u ON u.id = m.user_id "
       "WHERE m.workspace_id = :w AND u.email_key = :k",
      soci::into(members), soci::use(workspace_id), soci::use(email_key);
  return members > 0;
}

void insert_invitation(soci::session& s, const Invitation& i, const std::string& token_hash,
                       const std::string& invited_by, long long now) {
  std::string pending = "pending", replaced = "replaced";
  // Runs before the insert so that the new row is not itself marked replaced. Only rows of the
  // same workspace and email key are touched.
  s << "UPDATE workspace_invitations SET status = :r, responded_at = :t "
       "WHERE workspace_id = :w AND email_key = :k AND status = :p",
      soci::use(replaced), soci::use(now), soci::use(i.workspace_id), soci::use(i.email_key),
      soci::use(pending);
  // Only the token's hash is stored. responded_at stays unset until the invitation is answered or
  // withdrawn.
  s << "INSERT INTO workspace_invitations (id, workspace_id, email, email_key, role, token_hash, invited_by, "
       "inviter_name, status, created_at, expires_at) VALUES (:id, :w, :e, :k, :r, :h, :u, :n, :s, :c, :x)",
      soci::use(i.id), soci::use(i.workspace_id), soci::use(i.email), soci::use(i.email_key),
      soci::use(i.role), soci::use(token_hash), soci::use(invited_by), soci::use(i.inviter),
      soci::use(pending), soci::use(now), soci::use(i.expires_at);
}

void delete_invitation(soci::session& s, const std::string& id) {
  s << "DELETE FROM workspace_invitations WHERE id = :id", soci::use(id);
}

bool revoke_invitation(soci::session& s, const std::string& workspace_id, const std::string& id,
                       long long now) {
  std::string revoked = "revoked", pending = "pending";
  soci::statement st =
      (s.prepare << "UPDATE workspace_invitations SET status = :r, responded_at = :t "
                    "WHERE id = :id AND workspace_id = :w AND status = :p",
       soci::use(revoked), soci::use(now), soci::use(id), soci::use(workspace_id), soci::use(pending));
  // Executing with exchange of data lets the affected-row count tell whether a pending row of this
  // workspace matched. Answered, revoked, unknown or foreign ids all give false.
  st.execute(true);
  return st.get_affected_rows() != 0;
}

std::optional<Invitation> invitation_by_token_hash(soci::session& s, const std::string& token_hash) {
  Invitation i;
  s << "SELECT i.id, i.workspace_id, w.name, i.email, i.email_key, i.role, i.inviter_name, i.status, "
       "i.expires_at "
       "FROM workspace_invitations i JOIN workspaces w ON w.id = i.workspace_id WHERE i.token_hash = :h",
      soci::into(i.id), soci::into(i.workspace_id), soci::into(i.workspace_name), soci::into(i.email),
      soci::into(i.email_key), soci::into(i.role), soci::into(i.inviter), soci::into(i.status),
      soci::into(i.expires_at), soci::use(token_hash);
  // An unknown hash gives nullopt. A found row is returned whatever its status, so callers must
  // check it.
  if (!s.got_data()) return std::nullopt;
  return i;
}

void answer_invitation(soci::session& s, const std::string& id, const std::string& status, long long now) {
  std::string pending = "pending";
  // The pending guard means a second answer changes nothing, and the caller is not told whether a
  // row changed.
  s << "UPDATE workspace_invitations SET status = :s, responded_at = :t WHERE id = :id AND status = :p",
      soci::use(status), soci::use(now), soci::use(id), soci::use(pending);
}

}  // namespace chronavel::workspaces
