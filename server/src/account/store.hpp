#pragma once
#include <optional>
#include <string>

#include <soci/soci.h>

namespace chronavel::account {

// An account as sign-in and the address look-ups read it.
struct StoredUser {
  std::string id, name, email;
  std::optional<std::string> password_hash;  // none for accounts made through a provider
  bool is_admin = false;
  bool consent_analytics = false, consent_ads = false;
};

std::optional<StoredUser> user_by_email_key(soci::session& s, const std::string& email_key);
bool user_exists(soci::session& s, const std::string& user_id);
std::optional<std::string> password_hash_of(soci::session& s, const std::string& user_id);

// Throws db::UniqueViolation ("email") when the address is taken.
void insert_user(soci::session& s, const std::string& id, const std::string& email,
                 const std::string& email_key, const std::string& name,
                 const std::optional<std::string>& password_hash, long long now);
void set_user_name(soci::session& s, const std::string& user_id, const std::string& name, long long now);
void set_user_email(soci::session& s, const std::string& user_id, const std::string& email,
                    const std::string& email_key, long long now);
void set_password_hash(soci::session& s, const std::string& user_id, const std::string& hash, long long now);
void set_consent(soci::session& s, const std::string& user_id, bool analytics, bool ads, long long now);
// The stored name and address, as the last write left them.
void read_name_and_email(soci::session& s, const std::string& user_id, std::string& name, std::string& email);

// Creates a session and answers its token; only the hash is stored.
std::string open_session(soci::session& s, const std::string& user_id);
void delete_session(soci::session& s, const std::string& session_id);
void delete_sessions_of(soci::session& s, const std::string& user_id);

void insert_password_reset(soci::session& s, const std::string& token_hash, const std::string& user_id,
                           long long now, long long expires_at);
// The account of a reset link that is unused and not expired at `now`.
std::optional<std::string> reset_link_owner(soci::session& s, const std::string& token_hash, long long now);
// Every reset link the account still has stops working: after one was used, and after the
// password or the address changed, an older mail must not open the account.
void void_reset_links(soci::session& s, const std::string& user_id, long long now);

}  // namespace chronavel::account
