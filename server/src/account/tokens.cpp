/*
 * HTTP handlers for personal API tokens. They check the request body, then call the token store
 * inside c.tx to list, create or delete rows. Creation joins kApiTokenPrefix with a random token,
 * stores only the token's SHA-256 hex, and answers the plaintext once together with the record the
 * list shows. Scopes are stored as one string, "read" or "read write", which token_json turns back
 * into an array.
 */
#include "account/tokens.hpp"

#include <algorithm>

#include <boost/json.hpp>

#include "account/rules.hpp"
#include "account/token_store.hpp"
#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "core/errors.hpp"

namespace chronavel::account {

namespace json = boost::json;
using http::Response;

namespace {

// Limits applied by handle_create_token: tokens per user, and name length counted by utf8_length
// rather than in bytes.
constexpr std::size_t kMaxTokens = 100;
constexpr std::size_t kMaxTokenName = 100;

json::value text_or_null(const std::optional<std::string>& v) {
  return v ? json::value(*v) : json::value(nullptr);
}
json::value time_or_null(const std::optional<long long>& v) {
  return v ? json::value(format_iso8601(*v)) : json::value(nullptr);
}

json::object token_json(const ApiToken& t) {
  json::array scopes{"read"};
  // Any stored value other than exactly "read write" is shown as read only.
  if (t.scopes == "read write") scopes.emplace_back("write");
  return {{"id", t.id},
          {"name", t.name},
          {"scopes", std::move(scopes)},
          {"workspaceId", text_or_null(t.workspace_id)},
          {"workspaceName", text_or_null(t.workspace_name)},
          {"createdAt", format_iso8601(t.created_at)},
          {"lastUsedAt", time_or_null(t.last_used_at)},
          {"expiresAt", time_or_null(t.expires_at)}};
}

// ["read"] or ["read", "write"], in any order; stored as "read" or "read write".
std::string read_scopes(const JsonBody& body) {
  const auto* v = body.object().if_contains("scopes");
  constexpr const char* kWrong = "scopes must be [\"read\"] or [\"read\", \"write\"].";
  if (!v || !v->is_array()) bad_request(kWrong);
  bool read = false, write = false;
  for (const auto& item : v->as_array()) {
    if (!item.is_string()) bad_request(kWrong);
    if (item.as_string() == "read")
      read = true;
    else if (item.as_string() == "write")
      write = true;
    else
      bad_request(kWrong);
  }
  // Duplicates are caught by the size test. ["read", "read"] sets read but has size 2 against the
  // expected 1, so it is refused. ["write"] alone fails because read is false. ["write", "read"]
  // passes with size 2.
  if (!read || v->as_array().size() != (write ? 2u : 1u)) bad_request(kWrong);
  return write ? "read write" : "read";
}

}  // namespace

Response handle_list_tokens(Context& c) {
  return c.tx([&](soci::session& s) {
    json::array out;
    for (const auto& t : api_tokens_of(s, c.user.id)) out.push_back(token_json(t));
    return Response::json(std::move(out));
  });
}

Response handle_create_token(Context& c) {
  const auto& body = c.json();
  ApiToken t;
  // Trimming comes before the empty check, so a name made only of spaces is refused.
  t.name = trim(body.required_string("name"));
  if (t.name.empty()) bad_request("Please name the token, so you know later what uses it.");
  if (utf8_length(t.name) > kMaxTokenName) bad_request("The token's name may have at most 100 characters.");
  t.scopes = read_scopes(body);
  t.created_at = c.now();
  // workspaceId is taken only when both the outer and the inner optional hold a value; otherwise
  // the token belongs to no workspace.
  if (auto ws = body.nullable_string("workspaceId"); ws && *ws) t.workspace_id = **ws;
  if (auto at = body.nullable_string("expiresAt"); at && *at) {
    auto parsed = parse_iso8601(**at);
    if (!parsed) bad_request("expiresAt must be a date and time such as 2027-01-31T00:00:00Z.");
    // The test uses <=, so an expiry equal to the creation time is refused as well.
    if (*parsed <= t.created_at) bad_request("expiresAt must be in the future.");
    t.expires_at = *parsed;
  }
  t.id = crypto::uuid_v4();
  // The plaintext exists only in this handler; insert_api_token receives its sha256_hex.
  std::string token = std::string(kApiTokenPrefix) + crypto::random_token();
  return c.tx([&](soci::session& s) {
    // Only a workspace the person belongs to (404 or 403 otherwise, as everywhere).
    if (t.workspace_id) workspaces::resolve_id(s, c.user, *t.workspace_id);
    // With 100 tokens already stored the next one is refused; the whole list is read to get the
    // count.
    auto existing = api_tokens_of(s, c.user.id);
    if (existing.size() >= kMaxTokens)
      bad_request("You have 100 API tokens. Please revoke one you no longer use first.");
    insert_api_token(s, t, c.user.id, crypto::sha256_hex(token));
    // The name of the workspace, as the list shows it.
    auto made = api_tokens_of(s, c.user.id);
    auto it = std::find_if(made.begin(), made.end(), [&](const ApiToken& x) { return x.id == t.id; });
    auto out = token_json(it != made.end() ? *it : t);
    // A repeat of this request (a lost answer) gets the token's record without the token: the
    // service keeps no copy of it.
    auto repeat = json::serialize(out);
    out["token"] = token;
    auto answer = Response::json(std::move(out), 201);
    answer.headers.emplace_back("X-Chronavel-Repeat-Answer", std::move(repeat));
    return answer;
  });
}

Response handle_revoke_token(Context& c) {
  return c.tx([&](soci::session& s) {
    if (!delete_api_token(s, c.user.id, c.params.at("id"))) not_found("API token not found.");
    return Response::json(json::object{{"ok", true}});
  });
}

}  // namespace chronavel::account
