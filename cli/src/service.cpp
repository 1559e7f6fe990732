/*
 * Sends authenticated JSON requests to the service with libcurl and turns each outcome into a
 * parsed value or a Failure that carries an exit code. get and post both go through call. call
 * builds the headers: the bearer token, Accept, X-Time-Zone when a zone is known, and for writes a
 * JSON content type with a fresh Idempotency-Key. It then collects the body up to a size cap and
 * sorts the result: transport errors and unparsable success bodies give kUnreachable, and HTTP 400
 * and above give kRefused. query_value percent-encodes text placed in query strings.
 */
#include "service.hpp"

#include <random>

#include <curl/curl.h>

namespace chronavel::cli {

namespace {

constexpr long kConnectSeconds = 10;
constexpr long kTotalSeconds = 60;
// Cap on one answer's body: 64 MiB.
constexpr std::size_t kMaxAnswer = 64 * 1024 * 1024;

std::size_t collect(char* data, std::size_t size, std::size_t n, void* out) {
  auto* body = static_cast<std::string*>(out);
  // Returning fewer bytes than were given makes libcurl abort the transfer with a write error,
  // which call reports as kUnreachable.
  if (body->size() + size * n > kMaxAnswer) return 0;
  body->append(data, size * n);
  return size * n;
}

// Sent with every write, so a retry after a lost answer never does it twice.
std::string idempotency_key() {
  std::random_device rd;
  std::string out = "cli-";
  const char* hex = "0123456789abcdef";
  // 32 hex digits, each taken from random_device modulo 16; each write request gets a new key.
  for (int i = 0; i < 32; ++i) out += hex[rd() % 16];
  return out;
}

}  // namespace

std::string query_value(const std::string& text) {
  std::string out;
  const char* hex = "0123456789ABCDEF";
  for (unsigned char c : text) {
    // RFC 3986 unreserved characters stay as they are; every other byte, including each UTF-8
    // byte, becomes %XX in upper case, so ":" gives %3A and "+" gives %2B.
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

Service::Service(std::string url, std::string token, std::string time_zone)
    : url_(std::move(url)), token_(std::move(token)), time_zone_(std::move(time_zone)) {
  while (!url_.empty() && url_.back() == '/') url_.pop_back();
  curl_global_init(CURL_GLOBAL_DEFAULT);
}

boost::json::value Service::get(const std::string& path) const {
  return call("GET", path, "");
}

boost::json::value Service::post(const std::string& path, const boost::json::value& body) const {
  return call("POST", path, boost::json::serialize(body));
}

boost::json::value Service::call(const std::string& method, const std::string& path,
                                 const std::string& body) const {
  // A new handle for each request; the header list and the handle are freed before any Failure
  // below is thrown.
  CURL* curl = curl_easy_init();
  if (!curl) throw Failure(kUnreachable, "Could not start an HTTP client.");
  std::string answer;
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, ("Authorization: Bearer " + token_).c_str());
  headers = curl_slist_append(headers, "Accept: application/json");
  if (!time_zone_.empty()) headers = curl_slist_append(headers, ("X-Time-Zone: " + time_zone_).c_str());
  if (method != "GET") {
    headers = curl_slist_append(headers, "Content-Type: application/json");
    headers = curl_slist_append(headers, ("Idempotency-Key: " + idempotency_key()).c_str());
    // libcurl does not copy POSTFIELDS, so body must live until curl_easy_perform returns, which
    // it does as a parameter of this call.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  }
  std::string url = url_ + path;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, kTotalSeconds);
  // NOSIGNAL lets the two timeouts work without signals.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "chronavel-cli");
  CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  // The status is read before cleanup and stays 0 when no answer came.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  if (rc != CURLE_OK)
    throw Failure(kUnreachable,
                  "Cannot reach the Chronavel service at " + url_ + ": " + curl_easy_strerror(rc));
  boost::system::error_code ec;
  auto value = boost::json::parse(answer, ec);
  // The status is checked before the parse result, so an error page that is not JSON still exits
  // with 2, using the status number as its message.
  if (status >= 400) {
    std::string message = "The service refused (" + std::to_string(status) + ").";
    if (!ec && value.is_object())
      if (const auto* m = value.as_object().if_contains("statusMessage"); m && m->is_string())
        message = std::string(m->as_string());
    throw Failure(kRefused, message);
  }
  // A success answer that is not JSON gives exit 3, the same as no answer at all.
  if (ec) throw Failure(kUnreachable, url_ + " did not answer as a Chronavel service does.");
  return value;
}

}  // namespace chronavel::cli
