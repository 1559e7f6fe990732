#include "mail/mail_queue.hpp"

#include <algorithm>

#include <spdlog/spdlog.h>

namespace chronavel {

MailQueue::MailQueue(Send send, Options options) : send_(std::move(send)), options_(options) {
  thread_ = std::thread([this] { run(); });
}

MailQueue::~MailQueue() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
  for (const auto& item : items_)
    spdlog::warn("mail \"{}\" not sent: the service stopped", item.mail.subject);
}

void MailQueue::enqueue(Mail mail) {
  {
    std::lock_guard lock(mutex_);
    if (items_.size() >= options_.capacity) {
      spdlog::error("mail \"{}\" dropped: {} messages are already waiting", items_.front().mail.subject,
                    items_.size());
      items_.pop_front();
    }
    items_.push_back({std::move(mail), 0, std::chrono::steady_clock::now()});
    if (options_.on_length) options_.on_length(items_.size());
  }
  wake_.notify_all();
}

void MailQueue::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [&] { return (items_.empty() && !busy_) || stopping_; });
}

void MailQueue::run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (items_.empty()) {
      idle_.notify_all();
      wake_.wait(lock, [&] { return stopping_ || !items_.empty(); });
      continue;
    }
    // The message due first; retries wait for their pause without holding up fresh mail.
    auto due = std::min_element(items_.begin(), items_.end(),
                                [](const Item& a, const Item& b) { return a.not_before < b.not_before; });
    if (due->not_before > std::chrono::steady_clock::now()) {
      wake_.wait_until(lock, due->not_before);
      continue;
    }
    Item item = std::move(*due);
    items_.erase(due);
    if (options_.on_length) options_.on_length(items_.size());
    busy_ = true;
    lock.unlock();
    bool sent = false;
    try {
      send_(item.mail);
      sent = true;
    } catch (const std::exception& e) {
      spdlog::warn("mail \"{}\" attempt {} failed: {}", item.mail.subject, item.attempts + 1, e.what());
    }
    lock.lock();
    busy_ = false;
    if (!sent && ++item.attempts < options_.attempts) {
      item.not_before = std::chrono::steady_clock::now() + options_.first_retry * (1 << (item.attempts - 1));
      items_.push_back(std::move(item));
      if (options_.on_length) options_.on_length(items_.size());
    } else if (!sent) {
      spdlog::error("mail \"{}\" given up after {} attempts", item.mail.subject, item.attempts);
    }
  }
  idle_.notify_all();
}

}  // namespace chronavel
