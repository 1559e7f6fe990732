#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "mail/mailer.hpp"

namespace chronavel {

// Mail leaves on a thread of its own, after the answer: a slow or unreachable mail server
// neither holds a worker nor shows in how fast a request is answered. The backlog is bounded
// (the oldest message waiting is dropped, and logged, when it is full) and a failed delivery is
// tried again a few times with growing pauses.
class MailQueue {
 public:
  using Send = std::function<void(const Mail&)>;
  struct Options {
    std::size_t capacity = 1000;
    int attempts = 4;
    std::chrono::milliseconds first_retry{2000};  // doubled after each failure
    std::function<void(std::size_t)> on_length;   // told the number waiting whenever it changes
  };

  MailQueue(Send send, Options options);
  ~MailQueue();  // sends nothing more; messages still waiting are logged as dropped
  MailQueue(const MailQueue&) = delete;
  MailQueue& operator=(const MailQueue&) = delete;

  void enqueue(Mail mail);
  // Blocks until every message enqueued so far has been delivered or given up (tests).
  void wait_idle();

 private:
  struct Item {
    Mail mail;
    int attempts = 0;
    std::chrono::steady_clock::time_point not_before;
  };
  void run();

  Send send_;
  Options options_;
  std::mutex mutex_;
  std::condition_variable wake_, idle_;
  std::deque<Item> items_;
  bool busy_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace chronavel
