#pragma once
#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

namespace chronavel {

// Fixed-window counter per key (client address, e-mail address). In memory: each service
// instance counts on its own, which bounds guessing per instance.
class RateLimiter {
 public:
  RateLimiter(int limit, std::chrono::seconds window) : limit_(limit), window_(window) {}
  // Counts one attempt; false when the key has used up its window.
  bool allow(const std::string& key);
  // For counting failures rather than attempts: how many were counted in the key's current
  // window, one more, and a fresh start (after a success).
  int count(const std::string& key);
  void add(const std::string& key);
  void clear(const std::string& key);
  int limit() const { return limit_; }

 private:
  struct Window {
    std::chrono::steady_clock::time_point start;
    int count = 0;
  };
  int limit_;
  std::chrono::seconds window_;
  std::mutex mutex_;
  std::unordered_map<std::string, Window> windows_;
  std::chrono::steady_clock::time_point last_prune_{};

  // The key's window, restarted when it has run out; callers hold the mutex.
  Window& current(const std::string& key, std::chrono::steady_clock::time_point now);
};

}  // namespace chronavel
