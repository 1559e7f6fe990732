#include "webhooks/sender.hpp"

#include <algorithm>
#include <chrono>

#include <spdlog/spdlog.h>

#include "core/crypto.hpp"
#include "core/text.hpp"
#include "webhooks/rules.hpp"
#include "webhooks/state.hpp"
#include "workspaces/store.hpp"

namespace chronavel::webhooks {

namespace {

// How long a claimed row stays ours: longer than a call may take (10 s), so a live sender is
// never overtaken, and short enough that a row claimed by a sender that died goes out soon.
constexpr Millis kLeaseMs = 15'000;
// The longest a call takes (connect included), with room for recording its end.
constexpr Millis kCallMs = 11'000;
// Rows claimed and not yet finished at most, across workspaces.
constexpr int kMaxInFlight = 16;
// Another copy of the service may have filled the outbox, or a sender died holding rows: the
// outbox is looked at this often at least.
constexpr Millis kLookEveryMs = 5'000;
// Deliveries listed per hook.
constexpr int kKeptAttempts = 100;
constexpr std::size_t kAnswerExcerpt = 2000;

// The start of an answer, as text the databases can store.
std::string excerpt(const std::string& body) {
  std::string out = body.substr(0, kAnswerExcerpt);
  for (int cut = 0; cut < 4 && !out.empty() && !text::valid(out); ++cut) out.pop_back();
  return text::valid(out) ? out : std::string("(an answer that is not text)");
}

}  // namespace

Sender::Sender(State& state) : state_(state) {}

Sender::~Sender() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void Sender::start() {
  if (!thread_.joinable())
    thread_ = std::thread([this, log = spdlog::default_logger()] {
      try {
        run();
      } catch (const std::exception& e) {
        log->error("webhook sender stopped: {}", e.what());
      }
    });
}

void Sender::wake() {
  {
    std::lock_guard lock(mutex_);
    woken_ = true;
  }
  changed_.notify_all();
}

void Sender::wait_idle() {
  for (int i = 0; i < 3000; ++i) {
    {
      std::lock_guard lock(mutex_);
      if (!looking_ && !woken_ && in_flight_ == 0) {
        auto due = state_.db.read([](soci::session& s) { return next_due(s); });
        if (!due || *due > now_ms()) return;
      }
    }
    wake();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void Sender::run() {
  Millis look_at = 0;  // now: rows an earlier run left go out first
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      auto pause = std::chrono::milliseconds(std::max<Millis>(0, look_at - now_ms()));
      changed_.wait_for(lock, pause, [this] { return woken_ || stopping_; });
      if (stopping_) return;
      woken_ = false;
      looking_ = true;
    }
    Millis now = now_ms();
    look_at = now + kLookEveryMs;
    try {
      bool more = claim_and_queue();
      auto due = state_.db.read([](soci::session& s) { return next_due(s); });
      if (due) look_at = std::min(look_at, *due);
      if (more) look_at = now;
    } catch (const std::exception& e) {
      spdlog::warn("webhook outbox could not be read: {}; trying again shortly", e.what());
    }
    std::lock_guard lock(mutex_);
    looking_ = false;
  }
}

bool Sender::claim_and_queue() {
  int room = kMaxInFlight - in_flight_;
  if (room <= 0) return false;
  std::string claim = crypto::uuid_v4();
  Millis now = now_ms();
  auto rows = state_.db.write(
      [&](soci::session& s) { return claim_due(s, state_.db.dialect(), claim, now, now + kLeaseMs, room); });
  for (auto& row : rows) {
    ++in_flight_;
    std::string workspace_id = row.workspace_id;
    bool queued = pool_.queue(workspace_id, [this, row = std::move(row), claim, now] {
      try {
        send(row, claim, now);
      } catch (const std::exception& e) {
        // The claim runs out and the row is tried again.
        spdlog::warn("webhook delivery {} could not be finished: {}", row.id, e.what());
      }
      --in_flight_;
      wake();
    });
    if (!queued) --in_flight_;  // its claim runs out and another look takes it
  }
  return static_cast<int>(rows.size()) == room;
}

CallResult Sender::call(const Hook& hook, const std::string& delivery_id, const std::string& event_type,
                        const std::string& body) {
  CallResult result;
  auto started = std::chrono::steady_clock::now();
  try {
    std::string secret = state_.secrets.open(hook.sealed_secret);
    std::vector<std::string> headers{
        "Content-Type: application/json",
        "User-Agent: Chronavel-Webhooks/1",
        "X-Chronavel-Event: " + event_type,
        "X-Chronavel-Delivery: " + delivery_id,
        "X-Chronavel-Signature: " + signature(secret, now_ms() / 1000, body),
        // A receiver that asks to see the body first would cost a round trip.
        "Expect:",
    };
    auto answer = integrations::call("POST", hook.url, headers, body, state_.outbound);
    result.status = static_cast<int>(answer.status);
    result.answer = excerpt(answer.body);
    if (!result.ok())
      result.error = "The receiver answered with status " + std::to_string(answer.status) + ".";
  } catch (const std::exception& e) {
    result.error = e.what();
  }
  result.duration_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
          .count();
  return result;
}

void Sender::send(const Outgoing& row, const std::string& claim, Millis claimed_at) {
  std::optional<Hook> hook;
  // A row that waited for a slot may have outlived its lease and be another sender's by now: its
  // claim is renewed (or given up) before the call. A fresh claim outlasts any call, and costs no
  // second write.
  bool fresh = now_ms() - claimed_at < kLeaseMs - kCallMs;
  bool ours = fresh ? state_.db.read([&](soci::session& s) {
    hook = find_hook(s, row.workspace_id, row.hook_id);
    return true;
  })
                    : state_.db.write([&](soci::session& s) {
                        if (!renew_claim(s, row.id, claim, now_ms(), now_ms() + kLeaseMs)) return false;
                        hook = find_hook(s, row.workspace_id, row.hook_id);
                        return true;
                      });
  if (!ours || !hook) return;
  auto result = call(*hook, row.id, row.event_type, row.body);
  int attempt = row.attempts + 1;
  std::optional<Millis> retry_at;
  if (!result.ok())
    if (auto pause = retry_after(attempt, state_.retry_seconds)) retry_at = now_ms() + pause->count();
  std::vector<std::string> owners;
  bool disabled = state_.db.write([&](soci::session& s) {
    owners.clear();
    finish_outgoing(s, row.id, claim, result.ok(), retry_at);
    insert_attempt(s,
                   Attempt{crypto::uuid_v4(), row.hook_id, row.id, row.event_type, attempt, result.status,
                           result.duration_ms, result.error, result.answer, now_ms()},
                   kKeptAttempts);
    if (result.ok()) {
      reset_failures(s, row.hook_id);
      return false;
    }
    if (!count_failure(s, row.hook_id, kMaxFailures, now_ms())) return false;
    for (const auto& m : workspaces::members_of(s, row.workspace_id))
      if (m.role == workspaces::Role::owner) owners.push_back(m.email);
    return true;
  });
  if (!result.ok())
    spdlog::info("webhook delivery {} ({}) attempt {} failed: {}{}", row.id, row.event_type, attempt,
                 result.error.value_or(""), retry_at ? "" : "; given up");
  if (!disabled) return;
  spdlog::warn("webhook {} disabled after {} failed deliveries in a row", row.hook_id, kMaxFailures);
  if (!state_.mail) return;
  for (const auto& to : owners)
    state_.mail(Mail{to, "A webhook was disabled",
                     "The webhook to " + hook->url + " failed " + std::to_string(kMaxFailures) +
                         " times in a row and was disabled. Nothing more is sent to it until it is "
                         "enabled again in the workspace settings under Webhooks:\n\n" +
                         state_.public_url + "/settings/workspace\n"});
}

}  // namespace chronavel::webhooks
