#pragma once
#include <functional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace soci {
class session;
}

namespace chronavel {

// What an area committed, told to whoever listens (pushes to trackers, alerts, webhooks) without
// the area knowing them. An event is any copyable struct; listeners subscribe by its type.
// Subscriptions are made while the service is put together, before it answers, and not after:
// publishing reads the listener lists without a lock.
//
// Two kinds of listener: `subscribe` hears the event after the change is committed (it calls
// other services, sends mail); `subscribe_in_transaction` hears it inside the transaction that
// makes the change and writes with it (an outbox row, an audit record, a claimed alert), so what
// it writes commits or rolls back with the change. A recorder that throws fails the change.
class EventBus {
 public:
  template <class Event>
  void subscribe(std::function<void(const Event&)> listener) {
    listeners_[typeid(Event)].push_back(
        [listener = std::move(listener)](const void* event) { listener(*static_cast<const Event*>(event)); });
  }

  template <class Event>
  void subscribe_in_transaction(std::function<void(soci::session&, const Event&)> recorder) {
    recorders_[typeid(Event)].push_back(
        [recorder = std::move(recorder)](soci::session& s, const void* event) {
          recorder(s, *static_cast<const Event*>(event));
        });
  }

  // Runs the in-transaction listeners of the event's type on `s`, the change's transaction.
  template <class Event>
  void record(soci::session& s, const Event& event) const {
    auto it = recorders_.find(typeid(Event));
    if (it == recorders_.end()) return;
    for (const auto& recorder : it->second) recorder(s, &event);
  }

  // Tells every listener of the event's type, in the order they subscribed. A listener that
  // throws is logged and skipped: what was committed stays committed, and the others still hear.
  template <class Event>
  void publish(const Event& event) const {
    auto it = listeners_.find(typeid(Event));
    if (it == listeners_.end()) return;
    for (const auto& listener : it->second) deliver(listener, &event, typeid(Event).name());
  }

 private:
  using Listener = std::function<void(const void*)>;
  using Recorder = std::function<void(soci::session&, const void*)>;
  static void deliver(const Listener& listener, const void* event, const char* type_name);
  std::unordered_map<std::type_index, std::vector<Listener>> listeners_;
  std::unordered_map<std::type_index, std::vector<Recorder>> recorders_;
};

// The events one request's transaction announces, held until it commits. A transaction that is
// run again (after a deadlock) starts from none, and one that rolls back never delivers them.
class Announcements {
 public:
  template <class Event>
  void add(Event event) {
    pending_.push_back([event = std::move(event)](const EventBus& bus) { bus.publish(event); });
  }
  void clear() { pending_.clear(); }
  bool empty() const { return pending_.empty(); }
  // After the commit: each announced event once, in the order announced; then none is left.
  void deliver(const EventBus& bus) {
    auto due = std::move(pending_);
    pending_.clear();
    for (const auto& publish : due) publish(bus);
  }

 private:
  std::vector<std::function<void(const EventBus&)>> pending_;
};

}  // namespace chronavel
