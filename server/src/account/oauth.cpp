/*
 * Signs a person in through GitHub or Google with the authorization-code flow and an S256 code
 * challenge. begin stores a pending sign-in under a random state, sets a cookie holding a random
 * nonce whose hash is kept with it, and redirects to the provider; finish takes that record back
 * by state, checks the cookie, trades the code and verifier for a token, reads a verified address
 * and name, and hands them to the caller's sign_in, whose token becomes the session cookie. Every
 * refusal redirects to the sign-in page with a short code and clears the nonce cookie.
 */
#include "account/oauth.hpp"
#include "core/text.hpp"

#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include <curl/curl.h>
#include <spdlog/spdlog.h>
#include <boost/json.hpp>
#include <boost/url/encode.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>

#include "access/authentication.hpp"
#include "account/rules.hpp"
#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "core/errors.hpp"

namespace chronavel::account::oauth {

namespace json = boost::json;
namespace urls = boost::urls;
using http::Request;
using http::Response;

namespace {

// Holds the raw nonce in the browser; only its SHA-256 hex is kept server-side, so the stored
// record alone cannot answer the check in finish.
constexpr const char* kBrowserCookie = "chronavel_oauth";
// Ten minutes, 600000 ms; begin divides by 1000 to give the cookie a Max-Age of 600 seconds, so
// cookie and pending record lapse together.
constexpr long long kPendingLifetimeMs = 10LL * 60 * 1000;
constexpr long kOutboundTimeoutSeconds = 10;
// 1 MiB (1048576 bytes), held both by collect while reading and by CURLOPT_MAXFILESIZE_LARGE.
constexpr std::size_t kMaxAnswerBytes = 1 << 20;

// `config` refers into the State passed to info, so a ProviderInfo is valid only while that State
// lives.
struct ProviderInfo {
  const char* label;
  const char* key;
  const char* scope;
  const OAuthProviderConfig& config;
};

// Any provider other than github gets Google's label, key, scope and config.
ProviderInfo info(const State& service, Provider provider) {
  if (provider == Provider::github) return {"GitHub", "github", "read:user user:email", service.github};
  return {"Google", "google", "openid email profile", service.google};
}

Response redirect(const std::string& location) {
  Response res;
  res.status = 302;
  res.content_type = "text/plain; charset=utf-8";
  res.headers.emplace_back("Location", location);
  // no-store keeps the redirect, which carries the state and challenge or a session cookie, out of
  // caches.
  res.headers.emplace_back("Cache-Control", "no-store");
  return res;
}

// SameSite=Lax lets the cookie ride along on the top-level GET back from the provider; Path limits
// it to the sign-in routes, and a max_age of 0 with an empty value clears it.
std::string browser_cookie(const State& service, const std::string& value, int max_age) {
  std::string c = std::string(kBrowserCookie) + "=" + value +
                  "; Path=/api/auth; HttpOnly; SameSite=Lax; Max-Age=" + std::to_string(max_age);
  if (service.gate.secure_cookies) c += "; Secure";
  return c;
}

// Keys and values are percent-encoded except unreserved characters and joined by '&' in the given
// order, e.g. {"scope", "read:user user:email"} becomes scope=read%3Auser%20user%3Aemail.
std::string form(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string out;
  for (const auto& [k, v] : fields) {
    if (!out.empty()) out += '&';
    out += urls::encode(k, urls::unreserved_chars) + "=" + urls::encode(v, urls::unreserved_chars);
  }
  return out;
}

// base64url without padding: each 3 bytes give 4 characters, a trailing 1 byte gives 2 and a
// trailing 2 bytes give 3; a 32-byte digest gives 10 full groups (40 characters) plus 3, so 43.
std::string base64url(const std::string& bytes) {
  static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                 (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
    out += table[(v >> 18) & 63];
    out += table[(v >> 12) & 63];
    out += table[(v >> 6) & 63];
    out += table[v & 63];
  }
  if (i + 1 == bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    out += table[(v >> 18) & 63];
    out += table[(v >> 12) & 63];
  } else if (i + 2 == bytes.size()) {
    unsigned v =
        (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += table[(v >> 18) & 63];
    out += table[(v >> 12) & 63];
    out += table[(v >> 6) & 63];
  }
  return out;
}

// S256: base64url of the SHA-256 of the verifier.
std::string code_challenge(const std::string& verifier) {
  // Each pair of hex digits becomes one byte, so a 64-digit digest becomes 32 raw bytes before
  // encoding.
  std::string hex = crypto::sha256_hex(verifier);
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return base64url(bytes);
}

// Every refusal ends on the sign-in page, which turns the code into a sentence; a browser that
// followed a button never lands on a bare error answer.
Response back_to_sign_in(const ProviderInfo& p, std::string_view code) {
  // The codes passed here are fixed words chosen in this file, so they go into the query without
  // encoding.
  return redirect(std::string("/login?error=") + std::string(code) + "&provider=" + p.key);
}

// begin and finish both build the redirect_uri here, so the URI sent with the token exchange
// matches the one in the authorize request.
std::string callback_url(const State& service, const ProviderInfo& p) {
  return service.public_url + "/api/auth/" + p.key + "/callback";
}

// ---- outbound HTTP -------------------------------------------------------------------------

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

struct Answer {
  long status = 0;
  std::string body;
};

// libcurl write callback: returning fewer bytes than offered makes curl_easy_perform fail, which
// call turns into a runtime_error.
size_t collect(char* data, size_t size, size_t count, void* user) {
  auto* body = static_cast<std::string*>(user);
  size_t n = size * count;
  if (body->size() + n > kMaxAnswerBytes) return 0;  // too large: libcurl stops with an error
  body->append(data, n);
  return n;
}

// One call to the provider: verified TLS, no redirects, bounded in time and size. Throws
// std::runtime_error with a text fit for the log (never a secret).
Answer call(const std::string& url, const std::vector<std::string>& headers, const std::string* post_body) {
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) throw std::runtime_error("libcurl could not start");
  std::unique_ptr<curl_slist, SlistDeleter> list;
  // curl_slist_append returns the new head, so ownership passes through release and back into
  // `list` on each step.
  for (const auto& h : headers) list.reset(curl_slist_append(list.release(), h.c_str()));
  Answer answer;
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // Only HTTP and HTTPS may be used, and with redirects off an answer's Location is never
  // followed.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, kOutboundTimeoutSeconds);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, kOutboundTimeoutSeconds);
  // No signals for timeouts, as libcurl requires when used from several threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxAnswerBytes));
  curl_easy_setopt(c, CURLOPT_USERAGENT, "chronavel-server");
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.get());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer.body);
  // With a body the request is a POST of that form; without one it is a GET.
  if (post_body) {
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, post_body->c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(post_body->size()));
  }
  CURLcode rc = curl_easy_perform(c);
  // Only transport failures throw here; the HTTP status is returned, and each caller refuses
  // anything but 200.
  if (rc != CURLE_OK) throw std::runtime_error(std::string("request failed: ") + curl_easy_strerror(rc));
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.status);
  return answer;
}

json::value parse_json(const Answer& a) {
  boost::system::error_code ec;
  auto v = json::parse(a.body, ec);
  // The message names only the status, never the body, which may hold tokens.
  if (ec) throw std::runtime_error("answer is not JSON (HTTP " + std::to_string(a.status) + ")");
  return v;
}

// Absent keys and non-string values both read as empty, which callers treat as missing.
std::string text_field(const json::object& o, std::string_view key) {
  if (auto* v = o.if_contains(key); v && v->is_string()) return std::string(v->as_string());
  return {};
}

bool true_field(const json::object& o, std::string_view key) {
  auto* v = o.if_contains(key);
  if (!v) return false;
  if (v->is_bool()) return v->as_bool();
  // Only a JSON true or the text "true" counts; any other value, including 1, is false.
  return v->is_string() && v->as_string() == "true";  // some answers spell it as text
}

std::string exchange_code(const ProviderInfo& p, const std::string& redirect_uri, const std::string& code,
                          const std::string& verifier) {
  // The verifier stored by begin proves to the provider that this exchange comes from whoever sent
  // the matching challenge; the client secret travels only in this body.
  std::string body = form({{"grant_type", "authorization_code"},
                           {"code", code},
                           {"redirect_uri", redirect_uri},
                           {"client_id", p.config.client_id},
                           {"client_secret", p.config.client_secret},
                           {"code_verifier", verifier}});
  auto answer = call(p.config.token_url,
                     {"Accept: application/json", "Content-Type: application/x-www-form-urlencoded"}, &body);
  if (answer.status != 200)
    throw std::runtime_error("token endpoint answered HTTP " + std::to_string(answer.status));
  auto v = parse_json(answer);
  if (!v.is_object()) throw std::runtime_error("token answer is not an object");
  auto token = text_field(v.as_object(), "access_token");
  if (token.empty()) {
    auto error = text_field(v.as_object(), "error");
    // The thrown text carries at most the provider's short error field, never the request body
    // with its secret.
    throw std::runtime_error("token endpoint gave no access token" +
                             (error.empty() ? "" : " (" + error + ")"));
  }
  return token;
}

json::value fetch(const std::string& url, const std::string& token) {
  auto answer = call(url, {"Accept: application/json", "Authorization: Bearer " + token}, nullptr);
  if (answer.status != 200) throw std::runtime_error(url + " answered HTTP " + std::to_string(answer.status));
  return parse_json(answer);
}

// The address the provider has verified, or none; the name for a new account.
std::pair<std::optional<std::string>, std::string> read_identity(const ProviderInfo& p,
                                                                 const std::string& token,
                                                                 Provider provider) {
  auto profile = fetch(p.config.user_url, token);
  if (!profile.is_object()) throw std::runtime_error("profile answer is not an object");
  const auto& o = profile.as_object();
  std::string name = text_field(o, "name");
  if (name.empty()) name = text_field(o, "login");
  std::optional<std::string> email;
  // Google's profile carries its own verified flag; GitHub needs a second call to the address
  // list.
  if (provider == Provider::google) {
    if (true_field(o, "email_verified")) email = text_field(o, "email");
  } else {
    auto list = fetch(p.config.emails_url, token);
    if (!list.is_array()) throw std::runtime_error("address list is not an array");
    // The primary address when it is verified, else the first verified one.
    for (const auto& item : list.as_array()) {
      if (!item.is_object() || !true_field(item.as_object(), "verified")) continue;
      auto address = text_field(item.as_object(), "email");
      if (address.empty()) continue;
      if (true_field(item.as_object(), "primary")) {
        email = address;
        break;
      }
      if (!email) email = address;
    }
  }
  // A trimmed address that valid_email refuses is dropped, so finish refuses it as no verified
  // address.
  if (email) {
    *email = trim(*email);
    if (!valid_email(*email)) email.reset();
  }
  return {email, name};
}

std::string account_name(std::string name, const std::string& email) {
  name = trim(name);
  if (check_name(name).empty()) return name;
  std::string local = email.substr(0, email.find('@'));
  if (local.size() > 100) local.resize(100);
  return check_name(local).empty() ? local : "New user";
}

}  // namespace

std::string same_origin_path(std::string_view wanted) {
  // "/x" only: "//host" and "/\host" are other origins to browsers; no control characters.
  if (wanted.empty() || wanted.size() > 2000 || wanted[0] != '/') return "/";
  if (wanted.size() > 1 && (wanted[1] == '/' || wanted[1] == '\\')) return "/";
  for (unsigned char c : wanted)
    if (c < 0x20 || c == 0x7f || c == '\\') return "/";
  if (!text::valid(wanted)) return "/";
  return std::string(wanted);
}

// Lists only providers whose config is complete, GitHub before Google, as
// {"providers":[{"id","name"}…]}.
json::value providers(const State& service) {
  json::array list;
  for (auto provider : {Provider::github, Provider::google}) {
    auto p = info(service, provider);
    if (p.config.configured()) list.push_back(json::object{{"id", p.key}, {"name", p.label}});
  }
  return json::object{{"providers", std::move(list)}};
}

Response begin(State& service, const Request& request, Provider provider) {
  auto p = info(service, provider);
  if (!p.config.configured()) return back_to_sign_in(p, "not_configured");
  // The state travels through the provider and keys the pending record; the nonce goes only into
  // this browser's cookie, so a callback opened in another browser fails the hash check.
  std::string state = crypto::random_token();
  std::string nonce = crypto::random_token();
  PendingSignIn pending;
  pending.provider = p.key;
  pending.browser_hash = crypto::sha256_hex(nonce);
  // The verifier stays on the server; only its challenge leaves in the redirect.
  pending.verifier = crypto::random_token();
  // The return path is cleaned now, so finish can redirect to it without another check.
  pending.return_to = same_origin_path(request.query_param("redirect").value_or("/"));
  Millis now = now_ms();
  pending.expires_at = now + kPendingLifetimeMs;
  std::string challenge = code_challenge(pending.verifier);
  // When the store refuses the entry, no provider redirect is made and the person is sent back
  // with "busy".
  if (!service.provider_sign_ins.put(state, std::move(pending), now)) return back_to_sign_in(p, "busy");
  std::string location = p.config.authorize_url;
  // The configured authorize URL may already carry a query, so the parameters join with '&' then.
  location += location.find('?') == std::string::npos ? '?' : '&';
  location += form({{"response_type", "code"},
                    {"client_id", p.config.client_id},
                    {"redirect_uri", callback_url(service, p)},
                    {"scope", p.scope},
                    {"state", state},
                    {"code_challenge", challenge},
                    {"code_challenge_method", "S256"}});
  auto res = redirect(location);
  res.headers.emplace_back("Set-Cookie", browser_cookie(service, nonce, kPendingLifetimeMs / 1000));
  return res;
}

Response finish(State& service, const Request& request, Provider provider,
                const std::function<std::string(const Identity&)>& sign_in) {
  auto p = info(service, provider);
  if (!p.config.configured()) return back_to_sign_in(p, "not_configured");
  const std::string label = p.label;
  // Each refusal also clears the nonce cookie so a stale one does not linger.
  auto refused = [&](std::string_view code) {
    auto res = back_to_sign_in(p, code);
    res.headers.emplace_back("Set-Cookie", browser_cookie(service, "", 0));
    return res;
  };
  // The state is used up whatever happens next: a second try starts over.
  auto state = request.query_param("state");
  std::optional<PendingSignIn> pending;
  // take removes the record, so a replayed callback with the same state finds nothing and reads as
  // expired.
  if (state && !state->empty()) pending = service.provider_sign_ins.take(std::string(*state), now_ms());
  auto nonce = request.cookie(kBrowserCookie);
  // The record must exist, belong to this provider's callback, and match the cookie's nonce hash;
  // any miss ends as "expired" before the provider's answer is looked at.
  if (!pending || pending->provider != p.key || !nonce || crypto::sha256_hex(*nonce) != pending->browser_hash)
    return refused("expired");
  // The provider's error text itself never reaches the redirect: access_denied becomes "denied"
  // and anything else "cancelled".
  if (auto error = request.query_param("error"))
    return refused(*error == "access_denied" ? "denied" : "cancelled");
  auto code = request.query_param("code");
  if (!code || code->empty()) return refused("no_code");

  std::optional<std::string> email;
  std::string name;
  try {
    // Any failure of the exchange or the profile reads, including a bad status, non-JSON or
    // oversized answer, is logged with the provider label and shown only as "unconfirmed".
    std::string token = exchange_code(p, callback_url(service, p), std::string(*code), pending->verifier);
    std::tie(email, name) = read_identity(p, token, provider);
  } catch (const std::exception& e) {
    spdlog::warn("{} sign-in failed: {}", label, e.what());
    return refused("unconfirmed");
  }
  if (!email) return refused("no_verified_email");
  // sign_in receives the verified address and chosen name and returns the session token set as the
  // session cookie.
  std::string session = sign_in({*email, account_name(name, *email)});
  auto res = redirect(pending->return_to);
  res.headers.emplace_back("Set-Cookie", session_cookie(service.gate, session));
  // The nonce cookie is cleared on success as well, since its pending record is already used up.
  res.headers.emplace_back("Set-Cookie", browser_cookie(service, "", 0));
  return res;
}

}  // namespace chronavel::account::oauth
