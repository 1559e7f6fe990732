/*
 * Wraps libsodium for ids, tokens, digests, password hashing and rollout buckets. init must
 * succeed before any other call. The password hashing parameters come from a process-wide strength
 * setting that every new hash reads. Hashing and verification share a two-place semaphore, so at
 * most two Argon2 runs use memory at the same time.
 */
#include "core/crypto.hpp"

#include <array>
#include <atomic>
#include <semaphore>
#include <stdexcept>

#include <sodium.h>

namespace chronavel::crypto {

namespace {

// Read by limits() on each hash, so set_hash_strength applies to the next hash. Verification reads
// its parameters from the stored string.
std::atomic<HashStrength> g_strength{HashStrength::interactive};
std::counting_semaphore<2> g_hash_slots{2};

// Blocks until one of the two slots is free. The slot is released when the scope ends, including
// by an exception.
struct HashSlot {
  HashSlot() { g_hash_slots.acquire(); }
  ~HashSlot() { g_hash_slots.release(); }
  HashSlot(const HashSlot&) = delete;
  HashSlot& operator=(const HashSlot&) = delete;
};

std::pair<unsigned long long, size_t> limits() {
  switch (g_strength.load()) {
    case HashStrength::moderate:
      return {crypto_pwhash_OPSLIMIT_MODERATE, crypto_pwhash_MEMLIMIT_MODERATE};
    case HashStrength::minimal:
      return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
    case HashStrength::interactive:
    default:
      return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
  }
}

// The length passed counts one extra byte because sodium_bin2hex also writes a terminating NUL.
std::string to_hex(const unsigned char* data, size_t n) {
  std::string out(n * 2, '\0');
  sodium_bin2hex(out.data(), out.size() + 1, data, n);
  return out;
}

}  // namespace

void init() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
}

std::string uuid_v4() {
  std::array<unsigned char, 16> b;
  randombytes_buf(b.data(), b.size());
  // Sets the version nibble to 4 and the top bits of byte 8 to the RFC 4122 variant. The hex is
  // then cut into the 8-4-4-4-12 groups.
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  std::string hex = to_hex(b.data(), b.size());
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20);
}

std::string random_token() {
  std::array<unsigned char, 32> b;
  randombytes_buf(b.data(), b.size());
  // The encoded length includes a NUL terminator, so the resize below trims the string back to the
  // text actually written.
  std::string out(sodium_base64_ENCODED_LEN(b.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
  sodium_bin2base64(out.data(), out.size(), b.data(), b.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  out.resize(std::char_traits<char>::length(out.c_str()));
  return out;
}

std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::char_traits<char>::length(out.c_str()));
  return out;
}

std::string sha256_hex(std::string_view data) {
  std::array<unsigned char, crypto_hash_sha256_BYTES> h;
  crypto_hash_sha256(h.data(), reinterpret_cast<const unsigned char*>(data.data()), data.size());
  return to_hex(h.data(), h.size());
}

std::string hmac_sha256_hex(std::string_view key, std::string_view message) {
  crypto_auth_hmacsha256_state st;
  crypto_auth_hmacsha256_init(&st, reinterpret_cast<const unsigned char*>(key.data()), key.size());
  crypto_auth_hmacsha256_update(&st, reinterpret_cast<const unsigned char*>(message.data()), message.size());
  std::array<unsigned char, crypto_auth_hmacsha256_BYTES> mac;
  crypto_auth_hmacsha256_final(&st, mac.data());
  return to_hex(mac.data(), mac.size());
}

void set_hash_strength(HashStrength strength) {
  g_strength = strength;
}

std::string hash_password(std::string_view password) {
  auto [ops, mem] = limits();
  std::array<char, crypto_pwhash_STRBYTES> out{};
  // The slot is taken only around the costly call and is held until the function returns.
  HashSlot slot;
  if (crypto_pwhash_str(out.data(), password.data(), password.size(), ops, mem) != 0)
    throw std::runtime_error("password hashing ran out of memory");
  return std::string(out.data());
}

bool verify_password(std::string_view stored_hash, std::string_view password) {
  // Copied so that libsodium gets a NUL-terminated hash; a string_view need not end in one.
  std::string stored(stored_hash);
  HashSlot slot;
  return crypto_pwhash_str_verify(stored.c_str(), password.data(), password.size()) == 0;
}

void burn_password_check(std::string_view password) {
  // The dummy hash is made once, on first use, at the strength set then.
  static const std::string dummy = hash_password("chronavel-timing-equaliser");
  (void)verify_password(dummy, password);
}

int rollout_bucket(std::string_view flag_key, std::string_view user_id) {
  std::string material;
  material.reserve(flag_key.size() + user_id.size() + 1);
  material.append(flag_key).append(":").append(user_id);
  std::array<unsigned char, crypto_hash_sha256_BYTES> h;
  crypto_hash_sha256(h.data(), reinterpret_cast<const unsigned char*>(material.data()), material.size());
  // The first four digest bytes are read big-endian and reduced modulo 100. The ":" keeps a flag
  // and user pair from colliding with a different split of the same characters.
  std::uint32_t v =
      (std::uint32_t(h[0]) << 24) | (std::uint32_t(h[1]) << 16) | (std::uint32_t(h[2]) << 8) | h[3];
  return static_cast<int>(v % 100);
}

}  // namespace chronavel::crypto
