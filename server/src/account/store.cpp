/*
 * Reads and writes the users, sessions and password_resets tables through the caller's soci
 * session, so each call joins the transaction the caller has open. Session tokens are stored only
 * as SHA-256 hex and reset links only by the hash the caller passes; flags travel as ints, and an
 * account without a password has a NULL hash.
 */
#include "account/store.hpp"

#include "core/clock.hpp"
#include "core/crypto.hpp"

namespace chronavel::account {

namespace {
// Ninety days: 90 × 24 × 3600 × 1000 = 7,776,000,000 ms, past the 32-bit range, hence long long.
constexpr long long kSessionLifetimeMs = 90LL * 24 * 3600 * 1000;
}

std::optional<StoredUser> user_by_email_key(soci::session& s, const std::string& email_key) {
  StoredUser u;
  std::string hash;
  int is_admin = 0, analytics = 0, ads = 0;
  // Stays not i_ok when password_hash is NULL, as for accounts made through a provider; then
  // password_hash is left empty.
  soci::indicator hash_ind = soci::i_null;
  s << "SELECT id, name, email, password_hash, is_admin, consent_analytics, consent_ads FROM users "
       "WHERE email_key = :k",
      soci::into(u.id), soci::into(u.name), soci::into(u.email), soci::into(hash, hash_ind),
      soci::into(is_admin), soci::into(analytics), soci::into(ads), soci::use(email_key);
  // No row for the key means no account; the trimmed, lower-cased key is what matches, not the
  // address as typed.
  if (!s.got_data()) return std::nullopt;
  if (hash_ind == soci::i_ok) u.password_hash = hash;
  u.is_admin = is_admin != 0;
  u.consent_analytics = analytics != 0;
  u.consent_ads = ads != 0;
  return u;
}

bool user_exists(soci::session& s, const std::string& user_id) {
  int found = 0;
  // COUNT(*) always answers one row, so found is 0 for an unknown id and no got_data check is
  // needed.
  s << "SELECT COUNT(*) FROM users WHERE id = :id", soci::into(found), soci::use(user_id);
  return found != 0;
}

std::optional<std::string> password_hash_of(soci::session& s, const std::string& user_id) {
  std::string stored;
  soci::indicator ind = soci::i_null;
  s << "SELECT password_hash FROM users WHERE id = :id", soci::into(stored, ind), soci::use(user_id);
  // Both an unknown user and a NULL hash answer nullopt, which callers treat as a wrong password.
  if (!s.got_data() || ind != soci::i_ok) return std::nullopt;
  return stored;
}

void insert_user(soci::session& s, const std::string& id, const std::string& email,
                 const std::string& email_key, const std::string& name,
                 const std::optional<std::string>& password_hash, long long now) {
  // With no hash, the empty string is only bound alongside i_null, so the column is written as
  // NULL.
  std::string hash = password_hash.value_or("");
  soci::indicator hash_ind = password_hash ? soci::i_ok : soci::i_null;
  s << "INSERT INTO users (id, email, email_key, name, password_hash, created_at, updated_at) "
       "VALUES (:id, :e, :k, :n, :p, :c, :u)",
      soci::use(id), soci::use(email), soci::use(email_key), soci::use(name), soci::use(hash, hash_ind),
      soci::use(now), soci::use(now);
}

void set_user_name(soci::session& s, const std::string& user_id, const std::string& name, long long now) {
  s << "UPDATE users SET name = :n, updated_at = :u WHERE id = :id", soci::use(name), soci::use(now),
      soci::use(user_id);
}

void set_user_email(soci::session& s, const std::string& user_id, const std::string& email,
                    const std::string& email_key, long long now) {
  s << "UPDATE users SET email = :e, email_key = :k, updated_at = :u WHERE id = :id", soci::use(email),
      soci::use(email_key), soci::use(now), soci::use(user_id);
}

void set_password_hash(soci::session& s, const std::string& user_id, const std::string& hash, long long now) {
  s << "UPDATE users SET password_hash = :p, updated_at = :u WHERE id = :id", soci::use(hash), soci::use(now),
      soci::use(user_id);
}

void set_consent(soci::session& s, const std::string& user_id, bool analytics, bool ads, long long now) {
  int a = analytics ? 1 : 0, d = ads ? 1 : 0;
  s << "UPDATE users SET consent_analytics = :a, consent_ads = :d, updated_at = :u WHERE id = :id",
      soci::use(a), soci::use(d), soci::use(now), soci::use(user_id);
}

void read_name_and_email(soci::session& s, const std::string& user_id, std::string& name,
                         std::string& email) {
  // Overwrites the caller's name and email with the row as it now stands, after any updates in the
  // same transaction.
  s << "SELECT name, email FROM users WHERE id = :id", soci::into(name), soci::into(email),
      soci::use(user_id);
}

std::string open_session(soci::session& s, const std::string& user_id) {
  // The raw token goes back to be handed to the client; only its SHA-256 hex is written, so the
  // token itself is never stored.
  std::string token = crypto::random_token();
  std::string id = crypto::uuid_v4();
  std::string hash = crypto::sha256_hex(token);
  long long now = now_ms();
  long long expires = now + kSessionLifetimeMs;
  s << "INSERT INTO sessions (id, token_hash, user_id, created_at, expires_at) VALUES (:id, :h, :u, :c, :e)",
      soci::use(id), soci::use(hash), soci::use(user_id), soci::use(now), soci::use(expires);
  return token;
}

void delete_session(soci::session& s, const std::string& session_id) {
  // Ends one session by its id; other sessions of the same user are untouched.
  s << "DELETE FROM sessions WHERE id = :id", soci::use(session_id);
}

void delete_sessions_of(soci::session& s, const std::string& user_id) {
  s << "DELETE FROM sessions WHERE user_id = :id", soci::use(user_id);
}

void insert_password_reset(soci::session& s, const std::string& token_hash, const std::string& user_id,
                           long long now, long long expires_at) {
  s << "INSERT INTO password_resets (token_hash, user_id, created_at, expires_at) VALUES (:h, :u, :c, :e)",
      soci::use(token_hash), soci::use(user_id), soci::use(now), soci::use(expires_at);
}

std::optional<std::string> reset_link_owner(soci::session& s, const std::string& token_hash, long long now) {
  std::string user_id;
  // Matches only a link that is unused and not yet expired; once now equals expires_at it no
  // longer matches.
  s << "SELECT user_id FROM password_resets WHERE token_hash = :h AND used_at IS NULL AND expires_at > :n",
      soci::into(user_id), soci::use(token_hash), soci::use(now);
  if (!s.got_data()) return std::nullopt;
  return user_id;
}

void void_reset_links(soci::session& s, const std::string& user_id, long long now) {
  // Marks the user's open links used instead of deleting them, which is enough for
  // reset_link_owner to stop matching them.
  s << "UPDATE password_resets SET used_at = :n WHERE user_id = :u AND used_at IS NULL", soci::use(now),
      soci::use(user_id);
}

}  // namespace chronavel::account
