/*
 * Implements `Once`, which replays a write's answer when the same Idempotency-Key comes again,
 * keeping answers in the `idempotency_keys` table per user and key. `of` validates the key and
 * fingerprints the request. In a transaction, `kept` is asked first, then `claim` inserts a
 * placeholder row, and `keep` fills it with the answer or `release` deletes it. A row with status
 * 0 marks a claim still being answered. `answered` lets admission spot a replay before workspace
 * access is checked.
 */
#include "pipeline/idempotency.hpp"

#include <atomic>

#include <boost/algorithm/string/predicate.hpp>
#include <boost/json.hpp>

#include "core/crypto.hpp"
#include "core/errors.hpp"
#include "core/text.hpp"

namespace chronavel::idempotency {

namespace json = boost::json;

namespace {

// Matches the 1 to 200 characters named in the 400 message below.
constexpr std::size_t kMaxKeyLength = 200;

// When this process last deleted every user's expired keys; each user's own go on each keep.
std::atomic<Millis> last_sweep{0};
// One hour in milliseconds: the process-wide sweep of every user's expired keys runs at most this
// often.
constexpr Millis kSweepEvery = 60LL * 60 * 1000;

// What makes two requests "the same": method, path with query, workspace and body.
std::string fingerprint_of(const http::Request& r) {
  // Example: POST /api/x with query a=1, b=2 hashes "POST\n/api/x?a=1&b=2\n<workspace
  // id>\n<body>". The query pairs are joined in the order `r.query` yields them.
  std::string text = r.method + "\n" + r.path;
  char sep = '?';
  for (const auto& [name, value] : r.query) {
    text += sep + name + "=" + value;
    sep = '&';
  }
  text += "\n";
  // An absent header adds nothing, so it fingerprints like an empty one.
  if (auto w = r.header("X-Workspace-Id")) text += *w;
  text += "\n" + r.body;
  return crypto::sha256_hex(text);
}

}  // namespace

std::optional<Once> Once::of(const http::Request& request, Millis now) {
  auto value = request.header("Idempotency-Key");
  if (!value) return std::nullopt;
  bool printable = !value->empty() && value->size() <= kMaxKeyLength;
  // Only bytes 0x20 to 0x7e pass. Any tab, control byte or UTF-8 byte makes the key a 400, as does
  // an empty or over-long one.
  for (char c : *value) printable = printable && c >= 0x20 && c <= 0x7e;
  if (!printable) bad_request("Idempotency-Key must be 1 to 200 printable ASCII characters.");
  Once once;
  once.key_ = std::string(*value);
  once.fingerprint_ = fingerprint_of(request);
  once.now_ = now;
  return once;
}

bool Once::answered(soci::session& s, const std::string& user_id, const http::Request& request, Millis now) {
  auto key = request.header("Idempotency-Key");
  // Any key `of` would refuse with a 400 returns false here, so admission carries on and the 400
  // comes later.
  if (!key || key->empty() || key->size() > kMaxKeyLength) return false;
  std::string k(*key);
  // Example: with now at 100,000,000 ms and a 24 h lifetime of 86,400,000 ms, only rows created at
  // 13,600,000 ms or later count.
  Millis since = now - kLifetime;
  int found = 0;
  s << "SELECT COUNT(*) FROM idempotency_keys WHERE user_id = :u AND idempotency_key = :k AND created_at >= "
       ":t",
      soci::into(found), soci::use(user_id), soci::use(k), soci::use(since);
  return found > 0;
}

std::optional<http::Response> Once::kept(soci::session& s, const std::string& user_id) const {
  std::string fingerprint, content_type, headers, body;
  int status = 0;
  Millis created = 0;
  Millis since = now_ - kLifetime;
  s << "SELECT fingerprint, status, content_type, headers, body, created_at FROM idempotency_keys "
       "WHERE user_id = :u AND idempotency_key = :k AND created_at >= :t",
      soci::into(fingerprint), soci::into(status), soci::into(content_type), soci::into(headers),
      soci::into(body), soci::into(created), soci::use(user_id), soci::use(key_), soci::use(since);
  // No row within the lifetime means the key is new to this user.
  if (!s.got_data()) return std::nullopt;
  if (fingerprint != fingerprint_)
    throw HttpError(422, "This Idempotency-Key was used for a different request.");
  // Status 0 is a claim without an answer yet: only requests that run outside one transaction
  // ever commit one.
  if (status == 0) {
    // A claim younger than `kAbandoned` (ten minutes) is still running. An older one is deleted
    // and treated as a new key, so the caller goes on to claim it afresh.
    if (created >= now_ - kAbandoned)
      throw HttpError(409, "A request with this Idempotency-Key is still being answered. Try again shortly.");
    release(s, user_id);
    return std::nullopt;
  }
  http::Response answer;
  answer.status = status;
  answer.content_type = std::move(content_type);
  answer.body = std::move(body);
  // The headers column holds a JSON array of [name, value] pairs, as `keep` writes it; `at` and
  // `as_*` throw on any other shape.
  auto kept_headers = json::parse(headers);
  for (const auto& pair : kept_headers.as_array()) {
    const auto& p = pair.as_array();
    answer.headers.emplace_back(std::string(p.at(0).as_string()), std::string(p.at(1).as_string()));
  }
  // Added on every replay and never stored, since `keep` saves only the handler's own headers.
  answer.headers.emplace_back("Idempotent-Replayed", "true");
  return answer;
}

void Once::claim(soci::session& s, const std::string& user_id) const {
  // This caller's expired rows go first. That clears an expired row under this same key before the
  // insert below.
  Millis expired = now_ - kLifetime;
  s << "DELETE FROM idempotency_keys WHERE user_id = :u AND created_at < :t", soci::use(user_id),
      soci::use(expired);
  Millis last = last_sweep.load();
  // The compare-exchange lets only one thread per hour win the sweep. A thread whose `last` is
  // stale fails it and skips the sweep.
  if (now_ - last >= kSweepEvery && last_sweep.compare_exchange_strong(last, now_))
    s << "DELETE FROM idempotency_keys WHERE created_at < :t", soci::use(expired);
  // The placeholder has status 0 and empty content, which `kept` reads as "still being answered".
  // Its `created_at` is the claim time, which the later UPDATE leaves alone, so the lifetime runs
  // from the claim.
  s << "INSERT INTO idempotency_keys (user_id, idempotency_key, fingerprint, status, content_type, headers, "
       "body, "
       "created_at) VALUES (:u, :k, :f, 0, '', '[]', '', :t)",
      soci::use(user_id), soci::use(key_), soci::use(fingerprint_), soci::use(now_);
}

// Error statuses (400 and above), file answers and bodies `text::valid` rejects are not kept.
// Their row is deleted so a retry can run.
void Once::keep(soci::session& s, const std::string& user_id, const http::Response& answer) const {
  // Only whole, textual answers can be given again.
  if (answer.status >= 400 || !answer.file_path.empty() || !text::valid(answer.body))
    return release(s, user_id);
  // A cookie is never stored: it may carry a session token.
  json::array headers;
  // `iequals` compares case-insensitively, so "set-cookie" is dropped too.
  for (const auto& [name, value] : answer.headers)
    if (!boost::algorithm::iequals(name, "Set-Cookie"))
      headers.push_back(json::array{json::string(name), json::string(value)});
  std::string headers_text = json::serialize(headers);
  s << "UPDATE idempotency_keys SET status = :s, content_type = :c, headers = :h, body = :b "
       "WHERE user_id = :u AND idempotency_key = :k",
      soci::use(answer.status), soci::use(answer.content_type), soci::use(headers_text),
      soci::use(answer.body), soci::use(user_id), soci::use(key_);
}

void Once::release(soci::session& s, const std::string& user_id) const {
  s << "DELETE FROM idempotency_keys WHERE user_id = :u AND idempotency_key = :k", soci::use(user_id),
      soci::use(key_);
}

// Tells this table's unique refusal apart from any other the handler's writes might hit, going by
// whether the violation mentions the table.
bool Once::lost_race(const db::UniqueViolation& e) {
  return e.mentions("idempotency_keys");
}

}  // namespace chronavel::idempotency
