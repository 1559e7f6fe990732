#pragma once
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace chronavel::tracking {

// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" in hexadecimal: the shape of every id the service hands out.
inline bool uuid_shaped(std::string_view v) {
  if (v.size() != 36) return false;
  for (std::size_t i = 0; i < v.size(); ++i) {
    char c = v[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

// Entry counts by filter, valid for one version of the workspace's entries. The version lives
// in the database and moves with every write, so every service instance sharing it agrees.
// Keys are built from validated ids and instants only; the cache holds at most `max_bytes` of
// keys and values and starts over when full.
class CountCache {
 public:
  explicit CountCache(std::size_t max_bytes = 4 * 1024 * 1024) : max_bytes_(max_bytes) {}

  std::optional<long long> find(const std::string& key, long long version) {
    std::lock_guard lock(mutex_);
    auto it = counts_.find(key);
    if (it == counts_.end() || it->second.first != version) return std::nullopt;
    return it->second.second;
  }
  void put(const std::string& key, long long version, long long count) {
    std::lock_guard lock(mutex_);
    auto [it, inserted] = counts_.insert_or_assign(key, std::pair{version, count});
    if (inserted) bytes_ += cost(key);
    if (bytes_ > max_bytes_) {
      counts_.clear();
      bytes_ = 0;
    }
  }
  std::size_t bytes() {
    std::lock_guard lock(mutex_);
    return bytes_;
  }

 private:
  // The key's characters plus the node, bucket and value around it.
  static std::size_t cost(const std::string& key) { return key.capacity() + 96; }
  std::size_t max_bytes_;
  std::size_t bytes_ = 0;
  std::mutex mutex_;
  std::unordered_map<std::string, std::pair<long long, long long>> counts_;
};

}  // namespace chronavel::tracking
