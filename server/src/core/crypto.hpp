#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace chronavel::crypto {

// Must run once before any other call here.
void init();

std::string uuid_v4();
// 32 random bytes, base64url without padding: the sign-in and reset tokens.
std::string random_token();
std::string sha256_hex(std::string_view data);
// HMAC-SHA256 of `message` under `key` (any length), lower-case hex.
std::string hmac_sha256_hex(std::string_view key, std::string_view message);
// Standard base64 (RFC 4648, with padding).
std::string base64(std::string_view bytes);

enum class HashStrength { interactive, moderate, minimal };
void set_hash_strength(HashStrength strength);

// Argon2id. At most two hashes run at once so a burst of sign-ins cannot exhaust memory.
std::string hash_password(std::string_view password);
bool verify_password(std::string_view stored_hash, std::string_view password);
// Spends the same effort as a real verification; keeps unknown addresses from answering faster.
void burn_password_check(std::string_view password);

// A stable number in [0, 100) for a flag and a user: the rollout bucket.
int rollout_bucket(std::string_view flag_key, std::string_view user_id);

}  // namespace chronavel::crypto
