/*
 * Keeps provider sign-ins under way in a capped map behind one mutex; expired entries are swept
 * only when a put finds it full.
 */
#include "account/oauth_state.hpp"

namespace chronavel::account {

bool PendingSignIns::put(const std::string& state, PendingSignIn pending, Millis now) {
  std::lock_guard lock(mutex_);
  if (items_.size() >= capacity_)
    std::erase_if(items_, [&](const auto& item) { return item.second.expires_at <= now; });
  if (items_.size() >= capacity_) return false;
  items_[state] = std::move(pending);
  return true;
}

std::optional<PendingSignIn> PendingSignIns::take(const std::string& state, Millis now) {
  std::lock_guard lock(mutex_);
  auto it = items_.find(state);
  if (it == items_.end()) return std::nullopt;
  PendingSignIn pending = std::move(it->second);
  // Erased before the expiry check: a late state is used up too.
  items_.erase(it);
  if (pending.expires_at <= now) return std::nullopt;
  return pending;
}

}  // namespace chronavel::account
