#pragma once
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace chronavel::tracking {

// Entry counts by filter, valid for one version of the workspace's entries. The version lives
// in the database and moves with every write, so every service instance sharing it agrees.
class CountCache {
 public:
  explicit CountCache(std::size_t capacity = 10'000) : capacity_(capacity) {}

  std::optional<long long> find(const std::string& key, long long version) {
    std::lock_guard lock(mutex_);
    auto it = counts_.find(key);
    if (it == counts_.end() || it->second.first != version) return std::nullopt;
    return it->second.second;
  }
  void put(const std::string& key, long long version, long long count) {
    std::lock_guard lock(mutex_);
    if (counts_.size() >= capacity_) counts_.clear();
    counts_[key] = {version, count};
  }

 private:
  std::size_t capacity_;
  std::mutex mutex_;
  std::unordered_map<std::string, std::pair<long long, long long>> counts_;
};

}  // namespace chronavel::tracking
