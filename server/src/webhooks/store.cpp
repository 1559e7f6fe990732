/*
 * Reads and writes the three webhook tables through the caller's session, opening no transaction
 * of its own. The tables are: hooks with their comma-joined event lists, the outbox of pending
 * deliveries, and the log of attempts. Outbox rows move under a lease: claim_due stamps due rows
 * with a claim id and an expiry, and renew_claim extends a lease still held. finish_outgoing then
 * deletes, reschedules or gives up a row only while that claim still matches, and next_due tells
 * the caller when anything can next be claimed. Failure counting disables a hook at a threshold,
 * and insert_attempt trims each hook's log to its newest entries.
 */
#include "webhooks/store.hpp"

namespace chronavel::webhooks {

namespace {

// Example: ["a", "b"] becomes "a,b"; an empty list becomes an empty string.
std::string join_events(const std::vector<std::string>& events) {
  std::string out;
  for (const auto& e : events) out += (out.empty() ? "" : ",") + e;
  return out;
}

std::vector<std::string> split_events(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  // Empty text yields an empty list rather than one empty name. Example: "a,b" pushes "a" (at 0,
  // comma 1), moves to 2, finds no comma and pushes "b".
  while (at <= text.size() && !text.empty()) {
    auto comma = text.find(',', at);
    out.push_back(text.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return out;
}

}  // namespace

std::vector<Hook> hooks_of(soci::session& s, const std::string& workspace_id) {
  // These locals are bound once with into() and overwritten by every fetch, so each row is copied
  // out before the next fetch.
  Hook h;
  std::string events;
  int enabled = 0;
  long long disabled_at = 0;
  soci::indicator disabled_ind = soci::i_null;
  // Rows are ordered by creation time, then id, so the list order is stable even when two hooks
  // share a timestamp.
  soci::statement st =
      (s.prepare
           << "SELECT id, workspace_id, url, events, secret, enabled, failures, disabled_at, created_at, "
              "updated_at FROM webhooks WHERE workspace_id = :w ORDER BY created_at, id",
       soci::into(h.id), soci::into(h.workspace_id), soci::into(h.url), soci::into(events),
       soci::into(h.sealed_secret), soci::into(enabled), soci::into(h.failures),
       soci::into(disabled_at, disabled_ind), soci::into(h.created_at), soci::into(h.updated_at),
       soci::use(workspace_id));
  st.execute();
  std::vector<Hook> out;
  while (st.fetch()) {
    Hook copy = h;
    copy.events = split_events(events);
    copy.enabled = enabled != 0;
    // A NULL disabled_at becomes nullopt, so a hook that was never disabled reads back with no
    // time.
    copy.disabled_at = disabled_ind == soci::i_ok ? std::optional<Millis>(disabled_at) : std::nullopt;
    out.push_back(std::move(copy));
  }
  return out;
}

// Lookup is scoped to the workspace: an id belonging to another workspace is not found.
std::optional<Hook> find_hook(soci::session& s, const std::string& workspace_id, const std::string& id) {
  // A workspace has a handful of hooks: reading them all costs no more than a second statement.
  for (auto& h : hooks_of(s, workspace_id))
    if (h.id == id) return std::move(h);
  return std::nullopt;
}

void insert_hook(soci::session& s, const Hook& h) {
  std::string events = join_events(h.events);
  int enabled = h.enabled ? 1 : 0;
  // disabled_at is not written on insert.
  s << "INSERT INTO webhooks (id, workspace_id, url, events, secret, enabled, failures, created_at, "
       "updated_at) "
       "VALUES (:id, :w, :url, :events, :secret, :enabled, :failures, :created, :updated)",
      soci::use(h.id), soci::use(h.workspace_id), soci::use(h.url), soci::use(events),
      soci::use(h.sealed_secret), soci::use(enabled), soci::use(h.failures), soci::use(h.created_at),
      soci::use(h.updated_at);
}

void update_hook(soci::session& s, const Hook& h) {
  std::string events = join_events(h.events);
  int enabled = h.enabled ? 1 : 0;
  long long disabled_at = h.disabled_at.value_or(0);
  soci::indicator disabled_ind = h.disabled_at ? soci::i_ok : soci::i_null;
  // Overwrites every mutable field from h; workspace_id and created_at are never changed, and a
  // nullopt disabled_at writes NULL.
  s << "UPDATE webhooks SET url = :url, events = :events, secret = :secret, enabled = :enabled, "
       "failures = :failures, disabled_at = :disabled, updated_at = :updated WHERE id = :id",
      soci::use(h.url), soci::use(events), soci::use(h.sealed_secret), soci::use(enabled),
      soci::use(h.failures), soci::use(disabled_at, disabled_ind), soci::use(h.updated_at), soci::use(h.id);
}

void delete_hook(soci::session& s, const std::string& id) {
  s << "DELETE FROM webhooks WHERE id = :id", soci::use(id);
}

void insert_outgoing(soci::session& s, const Outgoing& o, Millis now) {
  // New rows start pending with zero attempts and next_at equal to now, so they are due at once.
  s << "INSERT INTO webhook_outbox (id, hook_id, workspace_id, event_type, body, state, attempts, next_at, "
       "created_at) VALUES (:id, :hook, :w, :type, :body, 'pending', 0, :next, :created)",
      soci::use(o.id), soci::use(o.hook_id), soci::use(o.workspace_id), soci::use(o.event_type),
      soci::use(o.body), soci::use(now), soci::use(now);
}

std::vector<Outgoing> claim_due(soci::session& s, db::Dialect dialect, const std::string& claim, Millis now,
                                Millis lease_until, int limit) {
  // Of two copies of the service claiming at once on PostgreSQL, each skips the rows the other
  // has locked instead of waiting and then sending them a second time. SQLite has one writer.
  std::string lock = dialect == db::Dialect::postgresql ? " FOR UPDATE OF o SKIP LOCKED" : "";
  // Tags at most `limit` rows: pending, belonging to an enabled hook, due, and either never
  // claimed or with an expired lease. Rows of a disabled hook stay pending and untouched until it
  // is enabled again. :now and :now2 are both bound to now because each placeholder takes its own
  // use().
  s << "UPDATE webhook_outbox SET claim = :claim, claimed_until = :until WHERE id IN ("
       "SELECT o.id FROM webhook_outbox o JOIN webhooks w ON w.id = o.hook_id "
       "WHERE o.state = 'pending' AND w.enabled = 1 AND o.next_at <= :now "
       "AND (o.claimed_until IS NULL OR o.claimed_until < :now2) "
       "ORDER BY o.next_at, o.id LIMIT :limit" +
           lock + ")",
      soci::use(claim), soci::use(lease_until), soci::use(now), soci::use(now), soci::use(limit);
  Outgoing o;
  // The claim id is fresh for each call, so this read returns exactly the rows the update above
  // just tagged.
  soci::statement st =
      (s.prepare << "SELECT id, hook_id, workspace_id, event_type, body, attempts "
                    "FROM webhook_outbox WHERE claim = :claim ORDER BY next_at, id",
       soci::into(o.id), soci::into(o.hook_id), soci::into(o.workspace_id), soci::into(o.event_type),
       soci::into(o.body), soci::into(o.attempts), soci::use(claim));
  st.execute();
  std::vector<Outgoing> out;
  while (st.fetch()) out.push_back(o);
  return out;
}

bool renew_claim(soci::session& s, const std::string& id, const std::string& claim, Millis now,
                 Millis lease_until) {
  // Succeeds only while the row is still pending, still carries this claim, and its lease has not
  // run out. Once the lease expires another claim_due may have taken the row, so the caller must
  // not send it.
  soci::statement st = (s.prepare << "UPDATE webhook_outbox SET claimed_until = :until "
                                     "WHERE id = :id AND claim = :claim AND claimed_until >= :now "
                                     "AND state = 'pending'",
                        soci::use(lease_until), soci::use(id), soci::use(claim), soci::use(now));
  st.execute(true);
  // Exactly one affected row means the lease was extended; zero means the row is no longer ours.
  return st.get_affected_rows() == 1;
}

std::optional<Millis> next_due(soci::session& s) {
  long long at = 0;
  soci::indicator ind = soci::i_null;
  // A row is claimable only once it is due and any lease on it has ended, so the later of the two
  // times counts. Example: next_at 1000 with claimed_until 16000 gives 16000.
  s << "SELECT MIN(CASE WHEN o.claimed_until IS NOT NULL AND o.claimed_until > o.next_at "
       "THEN o.claimed_until ELSE o.next_at END) FROM webhook_outbox o JOIN webhooks w ON w.id = o.hook_id "
       "WHERE o.state = 'pending' AND w.enabled = 1",
      soci::into(at, ind);
  // With no pending row of an enabled hook, MIN is NULL and nothing is due.
  if (ind != soci::i_ok) return std::nullopt;
  return at;
}

bool finish_outgoing(soci::session& s, const std::string& id, const std::string& claim, bool delivered,
                     std::optional<Millis> next_at) {
  soci::statement st(s);
  // Three outcomes: a delivered row is deleted; a failed one with a next time gets attempts + 1, a
  // new next_at and its claim released; otherwise it is kept as given_up. Each is guarded by the
  // claim, so a sender whose row was reclaimed changes nothing and gets false.
  if (delivered)
    st = (s.prepare << "DELETE FROM webhook_outbox WHERE id = :id AND claim = :claim", soci::use(id),
          soci::use(claim));
  else if (next_at)
    st = (s.prepare << "UPDATE webhook_outbox SET attempts = attempts + 1, next_at = :next, claim = NULL, "
                       "claimed_until = NULL WHERE id = :id AND claim = :claim",
          soci::use(*next_at), soci::use(id), soci::use(claim));
  else
    st = (s.prepare << "UPDATE webhook_outbox SET attempts = attempts + 1, state = 'given_up', claim = NULL, "
                       "claimed_until = NULL WHERE id = :id AND claim = :claim",
          soci::use(id), soci::use(claim));
  st.execute(true);
  return st.get_affected_rows() == 1;
}

bool count_failure(soci::session& s, const std::string& hook_id, int max_failures, Millis now) {
  // The counter always grows; disabling is a separate step so that it fires only on the
  // transition.
  s << "UPDATE webhooks SET failures = failures + 1 WHERE id = :id", soci::use(hook_id);
  // Only the call that turns enabled from 1 to 0 returns true. With max 20, the 20th failure
  // disables the hook and returns true; a later failure finds enabled = 0 and returns false, so
  // the owners hear of it once.
  soci::statement st =
      (s.prepare << "UPDATE webhooks SET enabled = 0, disabled_at = :now, updated_at = :now2 "
                    "WHERE id = :id AND enabled = 1 AND failures >= :max",
       soci::use(now), soci::use(now), soci::use(hook_id), soci::use(max_failures));
  st.execute(true);
  return st.get_affected_rows() == 1;
}

void reset_failures(soci::session& s, const std::string& hook_id) {
  // The failures <> 0 condition skips the write when the count is already zero.
  s << "UPDATE webhooks SET failures = 0 WHERE id = :id AND failures <> 0", soci::use(hook_id);
}

void insert_attempt(soci::session& s, const Attempt& a, int keep) {
  // An absent status or error is stored as NULL through its indicator rather than as 0 or an empty
  // string.
  int status = a.status_code.value_or(0);
  soci::indicator status_ind = a.status_code ? soci::i_ok : soci::i_null;
  std::string error = a.error.value_or("");
  soci::indicator error_ind = a.error ? soci::i_ok : soci::i_null;
  s << "INSERT INTO webhook_deliveries (id, hook_id, delivery_id, event_type, attempt, status_code, "
       "duration_ms, "
       "error, answer, at_ms) VALUES (:id, :hook, :delivery, :type, :attempt, :status, :duration, :error, "
       ":answer, :at)",
      soci::use(a.id), soci::use(a.hook_id), soci::use(a.delivery_id), soci::use(a.event_type),
      soci::use(a.attempt), soci::use(status, status_ind), soci::use(a.duration_ms),
      soci::use(error, error_ind), soci::use(a.answer), soci::use(a.at);
  // Keeps only the newest `keep` attempts of this hook, by at_ms then id. With keep 100, the 101st
  // insert deletes the oldest row.
  s << "DELETE FROM webhook_deliveries WHERE hook_id = :hook AND id NOT IN ("
       "SELECT id FROM webhook_deliveries WHERE hook_id = :hook2 ORDER BY at_ms DESC, id DESC LIMIT :keep)",
      soci::use(a.hook_id), soci::use(a.hook_id), soci::use(keep);
}

std::vector<Attempt> attempts_of(soci::session& s, const std::string& hook_id, int limit) {
  Attempt a;
  int status = 0;
  soci::indicator status_ind = soci::i_null;
  std::string error;
  soci::indicator error_ind = soci::i_null;
  // Newest first, in the same order the trimming above keeps.
  soci::statement st =
      (s.prepare
           << "SELECT id, hook_id, delivery_id, event_type, attempt, status_code, duration_ms, error, "
              "answer, "
              "at_ms FROM webhook_deliveries WHERE hook_id = :hook ORDER BY at_ms DESC, id DESC LIMIT :limit",
       soci::into(a.id), soci::into(a.hook_id), soci::into(a.delivery_id), soci::into(a.event_type),
       soci::into(a.attempt), soci::into(status, status_ind), soci::into(a.duration_ms),
       soci::into(error, error_ind), soci::into(a.answer), soci::into(a.at), soci::use(hook_id),
       soci::use(limit));
  st.execute();
  std::vector<Attempt> out;
  while (st.fetch()) {
    // Copied per row for the same reason as in hooks_of; the indicators turn NULL columns back
    // into nullopt.
    Attempt copy = a;
    copy.status_code = status_ind == soci::i_ok ? std::optional<int>(status) : std::nullopt;
    copy.error = error_ind == soci::i_ok ? std::optional<std::string>(error) : std::nullopt;
    out.push_back(std::move(copy));
  }
  return out;
}

}  // namespace chronavel::webhooks
