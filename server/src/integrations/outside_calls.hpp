#pragma once
// Slots for calls to outside services (trackers, later webhooks), a few per workspace, so that
// one workspace's slow or silent peer never takes what every other workspace needs. Background
// work (time pushes after the answer) waits in a bounded queue for a slot and one of the
// threads here; a request that calls out itself takes a slot or is refused at once.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace chronavel::integrations {

class OutsideCalls {
 public:
  OutsideCalls(std::size_t threads, int per_workspace, std::size_t max_queued);
  // Work under way finishes; work still queued is dropped (a push not made stays waiting, its
  // link unclaimed, for the next save).
  ~OutsideCalls();
  OutsideCalls(const OutsideCalls&) = delete;
  OutsideCalls& operator=(const OutsideCalls&) = delete;

  class Slot {
   public:
    Slot(OutsideCalls& owner, std::string workspace_id)
        : owner_(&owner), workspace_id_(std::move(workspace_id)) {}
    Slot(Slot&& other) noexcept : owner_(other.owner_), workspace_id_(std::move(other.workspace_id_)) {
      other.owner_ = nullptr;
    }
    Slot& operator=(Slot&&) = delete;
    ~Slot() {
      if (owner_) owner_->release(workspace_id_);
    }

   private:
    OutsideCalls* owner_;
    std::string workspace_id_;
  };

  // A slot of the workspace for a call the caller makes on its own thread; a 429 when the
  // workspace's calls already fill them.
  Slot enter(const std::string& workspace_id);
  // Runs `work` on a thread of this pool once the workspace has a free slot, in order of
  // arrival among the workspaces that have one. False when the queue is full.
  bool queue(const std::string& workspace_id, std::function<void()> work);
  // Until nothing is queued or under way (tests).
  void wait_idle();
  int per_workspace() const { return per_workspace_; }

 private:
  struct Task {
    std::string workspace_id;
    std::function<void()> work;
  };
  void release(const std::string& workspace_id);
  void serve();

  const int per_workspace_;
  const std::size_t max_queued_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, int> busy_;  // slots taken, by workspace
  std::deque<Task> queued_;
  int running_ = 0;  // queued work under way
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace chronavel::integrations
