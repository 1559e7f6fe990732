#pragma once

#include <chrono>
#include <functional>

namespace chronavel::shell {

// Runs a task once, later, on the UI thread.
class Scheduler {
 public:
  virtual ~Scheduler() = default;
  virtual void run_after(std::chrono::milliseconds delay, std::function<void()> task) = 0;
};

}  // namespace chronavel::shell
