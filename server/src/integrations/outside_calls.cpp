/*
 * Limits calls to outside services per workspace with one `busy_` count, shared by callers that
 * hold a `Slot` from `enter` and by the pool threads running queued work. Every change goes under
 * `mutex_` and ends with `changed_.notify_all()`. That wakes pool threads looking for runnable
 * tasks and anyone in `wait_idle`. The destructor drops the queue and joins the threads after
 * their current task.
 */
#include "integrations/outside_calls.hpp"

#include <algorithm>

#include <spdlog/spdlog.h>

#include "core/errors.hpp"

namespace chronavel::integrations {

OutsideCalls::OutsideCalls(std::size_t threads, int per_workspace, std::size_t max_queued)
    : per_workspace_(per_workspace), max_queued_(max_queued) {
  for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { serve(); });
}

OutsideCalls::~OutsideCalls() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    if (!queued_.empty())
      spdlog::info("{} outside calls were still queued at shutdown; they are dropped", queued_.size());
    queued_.clear();
  }
  changed_.notify_all();
  for (auto& t : threads_) t.join();
}

OutsideCalls::Slot OutsideCalls::enter(const std::string& workspace_id) {
  std::lock_guard lock(mutex_);
  int& taken = busy_[workspace_id];
  // With `per_workspace` 2 and two calls under way, a third `enter` gets a 429 at once instead of
  // waiting.
  if (taken >= per_workspace_)
    throw HttpError(429, "This workspace already has " + std::to_string(per_workspace_) +
                             " calls to its trackers under way. Please try again in a moment.");
  ++taken;
  return Slot(*this, workspace_id);
}

bool OutsideCalls::queue(const std::string& workspace_id, std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    // Refused once stopping, so nothing is queued that the destructor has already dropped.
    if (stopping_ || queued_.size() >= max_queued_) return false;
    queued_.push_back({workspace_id, std::move(work)});
  }
  changed_.notify_all();
  return true;
}

void OutsideCalls::wait_idle() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return queued_.empty() && running_ == 0; });
}

void OutsideCalls::release(const std::string& workspace_id) {
  {
    std::lock_guard lock(mutex_);
    auto it = busy_.find(workspace_id);
    // The entry is erased at zero, so `busy_` holds only workspaces with calls under way.
    if (it != busy_.end() && --it->second <= 0) busy_.erase(it);
  }
  changed_.notify_all();
}

void OutsideCalls::serve() {
  std::unique_lock lock(mutex_);
  for (;;) {
    auto next = queued_.end();
    // Picks the oldest task whose workspace has a free slot. Tasks of a full workspace are
    // skipped, not waited on, so they never hold up other workspaces.
    changed_.wait(lock, [&] {
      if (stopping_) return true;
      next = std::find_if(queued_.begin(), queued_.end(), [&](const Task& t) {
        auto it = busy_.find(t.workspace_id);
        return it == busy_.end() || it->second < per_workspace_;
      });
      return next != queued_.end();
    });
    if (stopping_) return;
    Task task = std::move(*next);
    queued_.erase(next);
    // Counted like an `enter` slot, so direct and queued calls share one limit.
    ++busy_[task.workspace_id];
    ++running_;
    // Unlocked while the work runs, so `enter`, `queue` and `release` can go on meanwhile.
    lock.unlock();
    try {
      task.work();
    } catch (const std::exception& e) {
      spdlog::error("queued outside call failed: {}", e.what());
    }
    lock.lock();
    --running_;
    if (auto it = busy_.find(task.workspace_id); it != busy_.end() && --it->second <= 0) busy_.erase(it);
    changed_.notify_all();
  }
}

}  // namespace chronavel::integrations
