#pragma once
// Every SQL statement of webhooks: the hooks, their outbox and the record of attempts.
#include <optional>
#include <string>
#include <vector>

#include <soci/soci.h>

#include "core/clock.hpp"
#include "db/database.hpp"

namespace chronavel::webhooks {

struct Hook {
  std::string id, workspace_id, url;
  std::vector<std::string> events;
  std::string sealed_secret;
  bool enabled = true;
  int failures = 0;  // consecutive failed attempts
  std::optional<Millis> disabled_at;
  Millis created_at = 0, updated_at = 0;
};

std::vector<Hook> hooks_of(soci::session& s, const std::string& workspace_id);
std::optional<Hook> find_hook(soci::session& s, const std::string& workspace_id, const std::string& id);
void insert_hook(soci::session& s, const Hook& h);
// Writes url, events, secret, enabled, failures and disabled_at.
void update_hook(soci::session& s, const Hook& h);
void delete_hook(soci::session& s, const std::string& id);

// One event on its way to one hook.
struct Outgoing {
  std::string id;  // the delivery id, the same on every attempt
  std::string hook_id, workspace_id, event_type, body;
  int attempts = 0;  // made so far
};
void insert_outgoing(soci::session& s, const Outgoing& o, Millis now);

// Marks up to `limit` due rows of enabled hooks as taken by `claim` until `lease_until` and
// answers them. On PostgreSQL rows another copy is claiming are skipped, not waited for.
std::vector<Outgoing> claim_due(soci::session& s, db::Dialect dialect, const std::string& claim, Millis now,
                                Millis lease_until, int limit);
// Extends the claim before the call goes out; false when it is no longer ours (it ran out and
// another sender took the row, or the row is gone).
bool renew_claim(soci::session& s, const std::string& id, const std::string& claim, Millis now,
                 Millis lease_until);
// When the sender should look next: the earliest due row or running-out lease; none when idle.
std::optional<Millis> next_due(soci::session& s);

// The end of one attempt, under its claim: delivered rows go, failed ones wait until `next_at`
// or, with none, are given up. False when the claim was no longer ours.
bool finish_outgoing(soci::session& s, const std::string& id, const std::string& claim, bool delivered,
                     std::optional<Millis> next_at);

// Counts a failed attempt against the hook; answers true when this one disabled it.
bool count_failure(soci::session& s, const std::string& hook_id, int max_failures, Millis now);
void reset_failures(soci::session& s, const std::string& hook_id);

struct Attempt {
  std::string id, hook_id, delivery_id, event_type;
  int attempt = 1;
  std::optional<int> status_code;
  long long duration_ms = 0;
  std::optional<std::string> error;
  std::string answer;
  Millis at = 0;
};
// Records an attempt and keeps the hook's newest `keep`.
void insert_attempt(soci::session& s, const Attempt& a, int keep);
std::vector<Attempt> attempts_of(soci::session& s, const std::string& hook_id, int limit);

}  // namespace chronavel::webhooks
