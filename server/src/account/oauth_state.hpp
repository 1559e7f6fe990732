#pragma once
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/clock.hpp"

namespace chronavel::account {

// A sign-in provider: without a client id and secret its sign-in answers "not configured".
// The endpoints have the provider's real addresses; tests point them at a local stand-in.
struct OAuthProviderConfig {
  std::string client_id;
  std::string client_secret;
  std::string authorize_url;
  std::string token_url;
  std::string user_url;    // the profile (Google: with the verified address)
  std::string emails_url;  // GitHub's list of addresses with their verification; empty for Google
  bool configured() const { return !client_id.empty() && !client_secret.empty(); }
};

// A provider sign-in between leaving for the provider and coming back. Kept only in this
// process: it lives for minutes and is used once.
struct PendingSignIn {
  std::string provider;
  std::string browser_hash;  // SHA-256 of the nonce in the browser's cookie
  std::string verifier;      // PKCE code verifier
  std::string return_to;     // same-origin path to land on afterwards
  Millis expires_at = 0;
};

class PendingSignIns {
 public:
  explicit PendingSignIns(std::size_t capacity = 10000) : capacity_(capacity) {}
  // False when too many are under way (expired ones are dropped first).
  bool put(const std::string& state, PendingSignIn pending, Millis now);
  // Removes and answers the sign-in of `state`, if it exists and has not expired.
  std::optional<PendingSignIn> take(const std::string& state, Millis now);

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, PendingSignIn> items_;
  std::size_t capacity_;
};

}  // namespace chronavel::account
