#include "account/rate_limiter.hpp"

namespace chronavel {

bool RateLimiter::allow(const std::string& key) {
  auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(mutex_);
  if (now - last_prune_ > window_) {
    std::erase_if(windows_, [&](const auto& kv) { return now - kv.second.start >= window_; });
    last_prune_ = now;
  }
  auto& w = windows_[key];
  if (w.count == 0 || now - w.start >= window_) {
    w.start = now;
    w.count = 0;
  }
  if (w.count >= limit_) return false;
  ++w.count;
  return true;
}

}  // namespace chronavel
