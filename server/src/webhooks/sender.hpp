#pragma once
// Empties the webhook outbox after the changes that fill it commit: claims due rows in the
// database (so copies of the service never send one twice), calls the receivers on a pool of
// its own with a few slots per workspace, records each attempt and plans the retry.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/clock.hpp"
#include "integrations/outside_calls.hpp"
#include "webhooks/store.hpp"

namespace chronavel::webhooks {

struct State;

// What one call to a receiver came to.
struct CallResult {
  std::optional<int> status;
  long long duration_ms = 0;
  std::optional<std::string> error;
  std::string answer;
  bool ok() const { return status && *status >= 200 && *status < 300; }
};

class Sender {
 public:
  explicit Sender(State& state);
  ~Sender();
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;

  // Begins looking at the outbox (rows left by an earlier run are sent first).
  void start();
  // Something was committed to the outbox: look now rather than at the next planned time.
  void wake();
  // Until nothing is due now nor being sent (tests).
  void wait_idle();

  // A slot of the workspace's calls for one the caller makes itself; a 429 when they are taken.
  integrations::OutsideCalls::Slot slot(const std::string& workspace_id) { return pool_.enter(workspace_id); }
  // Signs and posts `body` to the hook's receiver: the one way every call goes out.
  CallResult call(const Hook& hook, const std::string& delivery_id, const std::string& event_type,
                  const std::string& body);

 private:
  void run();
  bool claim_and_queue();
  void send(const Outgoing& row, const std::string& claim, Millis claimed_at);

  State& state_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool woken_ = false;
  bool stopping_ = false;
  bool looking_ = false;
  std::atomic<int> in_flight_{0};
  std::thread thread_;
  // Last: queued sends are dropped and running ones finish before the thread above is joined.
  // A dropped send's claim runs out and the row is sent later.
  integrations::OutsideCalls pool_{4, 2, 256};
};

}  // namespace chronavel::webhooks
