/*
 * Reads and writes personal API tokens in the api_tokens table through SOCI. Each optional field
 * of ApiToken becomes SQL NULL when written and comes back as an empty optional when read. The
 * caller passes only the hash of the token. The listing joins workspaces to add each token's
 * workspace name, and a delete matches only rows of the given owner.
 */
#include "account/token_store.hpp"

namespace chronavel::account {

void insert_api_token(soci::session& s, const ApiToken& t, const std::string& user_id,
                      const std::string& token_hash) {
  // An absent workspace or expiry is bound with a null indicator, so the column stores NULL and
  // not the empty string or 0 placed in the bound variables below.
  soci::indicator ws_ind = t.workspace_id ? soci::i_ok : soci::i_null;
  soci::indicator exp_ind = t.expires_at ? soci::i_ok : soci::i_null;
  std::string ws = t.workspace_id.value_or("");
  long long expires = t.expires_at.value_or(0);
  s << "INSERT INTO api_tokens (id, user_id, name, token_hash, scopes, workspace_id, created_at, expires_at) "
       "VALUES (:id, :u, :n, :h, :sc, :w, :c, :e)",
      soci::use(t.id), soci::use(user_id), soci::use(t.name), soci::use(token_hash), soci::use(t.scopes),
      soci::use(ws, ws_ind), soci::use(t.created_at), soci::use(expires, exp_ind);
}

std::vector<ApiToken> api_tokens_of(soci::session& s, const std::string& user_id) {
  std::vector<ApiToken> out;
  ApiToken t;
  std::string ws, ws_name;
  long long used = 0, expires = 0;
  soci::indicator ws_ind, name_ind, used_ind, exp_ind;
  // The LEFT JOIN keeps a token whose workspace row is gone; w.name then comes back NULL and
  // workspace_name stays empty. Sorting by id orders tokens that share a created_at.
  soci::statement st =
      (s.prepare << "SELECT t.id, t.name, t.scopes, t.workspace_id, w.name, t.created_at, t.last_used_at, "
                    "t.expires_at FROM api_tokens t LEFT JOIN workspaces w ON w.id = t.workspace_id "
                    "WHERE t.user_id = :u ORDER BY t.created_at DESC, t.id",
       soci::into(t.id), soci::into(t.name), soci::into(t.scopes), soci::into(ws, ws_ind),
       soci::into(ws_name, name_ind), soci::into(t.created_at), soci::into(used, used_ind),
       soci::into(expires, exp_ind), soci::use(user_id));
  st.execute();
  while (st.fetch()) {
    // The optional members of t are never bound, so each copy starts with them empty and only
    // columns whose indicator is i_ok fill them; a NULL in this row cannot inherit a value from
    // the row before.
    ApiToken row = t;
    if (ws_ind == soci::i_ok) row.workspace_id = ws;
    if (name_ind == soci::i_ok) row.workspace_name = ws_name;
    if (used_ind == soci::i_ok) row.last_used_at = used;
    if (exp_ind == soci::i_ok) row.expires_at = expires;
    out.push_back(std::move(row));
  }
  return out;
}

bool delete_api_token(soci::session& s, const std::string& user_id, const std::string& id) {
  soci::statement st = (s.prepare << "DELETE FROM api_tokens WHERE id = :id AND user_id = :u", soci::use(id),
                        soci::use(user_id));
  // Runs the delete once. The affected-row count tells whether this user owned the id: another
  // user's token id deletes nothing and answers false.
  st.execute(true);
  return st.get_affected_rows() > 0;
}

}  // namespace chronavel::account
