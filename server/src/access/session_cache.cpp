/*
 * A mutex-guarded map from token hash to record plus store time; a lifetime of zero or less turns
 * lookups and stores off, and expired entries are dropped when read.
 */
#include "access/session_cache.hpp"

namespace chronavel::account {

std::optional<SessionRecord> SessionCache::find(const std::string& token_hash) {
  if (lifetime_.count() <= 0) return std::nullopt;
  std::lock_guard lock(mutex_);
  auto it = slots_.find(token_hash);
  if (it == slots_.end()) return std::nullopt;
  if (std::chrono::steady_clock::now() - it->second.stored > lifetime_) {
    slots_.erase(it);
    return std::nullopt;
  }
  return it->second.record;
}

void SessionCache::put(const std::string& token_hash, const SessionRecord& record) {
  if (lifetime_.count() <= 0) return;
  std::lock_guard lock(mutex_);
  // At capacity the whole map is emptied, not one entry evicted, so the following reads go back to
  // the database until it fills again.
  if (slots_.size() >= capacity_) slots_.clear();
  slots_[token_hash] = Slot{record, std::chrono::steady_clock::now()};
}

void SessionCache::forget_user(const std::string& user_id) {
  std::lock_guard lock(mutex_);
  std::erase_if(slots_, [&](const auto& kv) { return kv.second.record.user_id == user_id; });
}

}  // namespace chronavel::account
