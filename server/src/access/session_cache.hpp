#pragma once
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace chronavel::account {

// What a session token resolves to, as stored.
struct SessionRecord {
  std::string session_id;
  long long expires_at = 0;
  std::string user_id, name, email, time_zone;
  bool has_time_zone = false;
  bool is_admin = false;
  bool consent_analytics = false;
  bool consent_ads = false;
};

// Remembers resolved sessions for a moment so a burst of reads does not look the same token up
// again and again. Changes made by this process forget the affected entries at once; a change
// made by another service instance on the same database is seen within `lifetime`.
class SessionCache {
 public:
  explicit SessionCache(std::chrono::milliseconds lifetime, std::size_t capacity = 50'000)
      : lifetime_(lifetime), capacity_(capacity) {}

  std::optional<SessionRecord> find(const std::string& token_hash);
  void put(const std::string& token_hash, const SessionRecord& record);
  void forget_user(const std::string& user_id);

 private:
  struct Slot {
    SessionRecord record;
    std::chrono::steady_clock::time_point stored;
  };
  std::chrono::milliseconds lifetime_;
  std::size_t capacity_;
  std::mutex mutex_;
  std::unordered_map<std::string, Slot> slots_;
};

}  // namespace chronavel::account
