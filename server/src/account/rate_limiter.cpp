/*
 * Counts attempts per key in fixed windows held in one map behind a mutex; allow and add go
 * through current, which restarts run-out windows and sweeps stale keys about once per window
 * length.
 */
#include "account/rate_limiter.hpp"

namespace chronavel {

RateLimiter::Window& RateLimiter::current(const std::string& key, std::chrono::steady_clock::time_point now) {
  if (now - last_prune_ > window_) {
    std::erase_if(windows_, [&](const auto& kv) { return now - kv.second.start >= window_; });
    last_prune_ = now;
  }
  auto& w = windows_[key];
  // A zero count restarts too, so a key the map has just made gets now as its start.
  if (w.count == 0 || now - w.start >= window_) {
    w.start = now;
    w.count = 0;
  }
  return w;
}

bool RateLimiter::allow(const std::string& key) {
  std::lock_guard lock(mutex_);
  auto& w = current(key, std::chrono::steady_clock::now());
  if (w.count >= limit_) return false;
  ++w.count;
  return true;
}

int RateLimiter::count(const std::string& key) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(key);
  // A run-out window reads as 0 but is left in the map.
  if (it == windows_.end() || std::chrono::steady_clock::now() - it->second.start >= window_) return 0;
  return it->second.count;
}

void RateLimiter::add(const std::string& key) {
  std::lock_guard lock(mutex_);
  ++current(key, std::chrono::steady_clock::now()).count;
}

void RateLimiter::clear(const std::string& key) {
  std::lock_guard lock(mutex_);
  windows_.erase(key);
}

}  // namespace chronavel
