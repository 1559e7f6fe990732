#pragma once
#include <optional>
#include <string>

#include <soci/soci.h>

#include "core/clock.hpp"
#include "db/database.hpp"
#include "http/message.hpp"

namespace chronavel::idempotency {

// How long an answer is kept for a key: long enough for a client that was offline for a working
// day to deliver its queued changes.
inline constexpr Millis kLifetime = 24LL * 60 * 60 * 1000;
// Longer than any handler runs (the slowest, a tracker call, is bounded at 10 s).
inline constexpr Millis kAbandoned = 10LL * 60 * 1000;

// A write sent with an Idempotency-Key: the first request with a key runs and its answer is kept
// with its change; the same key again gets that answer and changes nothing more. Keys belong to
// the signed-in caller, so two users cannot see each other's answers.
class Once {
 public:
  // The request's key, checked (400 unless 1-200 printable ASCII characters); none without one.
  static std::optional<Once> of(const http::Request& request, Millis now);

  // Whether `request` carries a key under which an answer is kept for the user (whatever the
  // request it answered): such a request is due that answer or a 422, never a new change.
  static bool answered(soci::session& s, const std::string& user_id, const http::Request& request,
                       Millis now);
  // Inside the write transaction: the kept answer for this key, or none when the key is new.
  // 422 when the key was used for a different request; 409 while a request that runs outside
  // one transaction (see `claim`) still works under the key.
  std::optional<http::Response> kept(soci::session& s, const std::string& user_id) const;
  // Before the change, first in the transaction: takes the key. A second request with the same
  // key waits here until the first ends, then fails with a unique-index refusal (`lost_race`)
  // and is answered what the first kept; it holds no other lock while it waits.
  void claim(soci::session& s, const std::string& user_id) const;
  // In the same transaction as the change: keeps a successful answer. A failure gives the key
  // back, since nothing was changed and a retry may succeed.
  //
  // Handlers that open transactions of their own (password hashing, calls to trackers) claim
  // the key in a short transaction of its own before they run and keep their answer in another
  // after; meanwhile the same key is answered 409. A claim whose request never finished (the
  // process ended) is taken over after `kAbandoned`.
  void keep(soci::session& s, const std::string& user_id, const http::Response& answer) const;
  // Gives the key back after a handler that runs outside the transaction failed.
  void release(soci::session& s, const std::string& user_id) const;
  // Whether a write was refused because another request with this key committed first.
  static bool lost_race(const db::UniqueViolation& e);

 private:
  std::string key_;
  std::string fingerprint_;
  Millis now_ = 0;
};

}  // namespace chronavel::idempotency
