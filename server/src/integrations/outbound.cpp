/*
 * Makes one blocking HTTP call per `call()` through a fresh libcurl handle. The answer body
 * streams into a `Sink` capped at `max_answer_bytes`. Every socket libcurl wants passes through
 * `open_socket`, which checks the resolved address with `public_address` against the `Guard`.
 * `Sink` and `Guard` live on `call`'s stack and reach libcurl as raw user pointers, so they are
 * only valid during `curl_easy_perform`. Afterwards the refusal, size, timeout and other failures
 * are turned into `TrackerError`, in that order.
 */
#include "integrations/outbound.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

#include <curl/curl.h>
#include <spdlog/spdlog.h>

#include "http/log_text.hpp"
#include "integrations/adapter.hpp"

namespace chronavel::integrations {

namespace {

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

struct Sink {
  std::string* out;
  std::size_t limit;
  bool too_big = false;
};

// Returning fewer bytes than offered makes libcurl end the transfer with a write error. With a
// limit of 4 MiB and 10 bytes left, a 16-byte chunk is refused whole and nothing of it is
// appended.
std::size_t write_body(char* data, std::size_t size, std::size_t n, void* user) {
  auto* sink = static_cast<Sink*>(user);
  std::size_t bytes = size * n;
  if (sink->out->size() + bytes > sink->limit) {
    sink->too_big = true;
    return 0;  // makes libcurl stop reading
  }
  sink->out->append(data, bytes);
  return bytes;
}

namespace ip = boost::asio::ip;

bool public_v4(const ip::address_v4& a) {
  std::uint32_t u = a.to_uint();
  auto in = [u](std::uint32_t net, int bits) { return (u >> (32 - bits)) == (net >> (32 - bits)); };
  constexpr std::array<std::pair<std::uint32_t, int>, 11> closed{{
      {0x00000000, 8},   // "this network": 0.0.0.0 reaches the host itself on Linux
      {0x0A000000, 8},   // private
      {0x64400000, 10},  // shared (carrier NAT)
      {0x7F000000, 8},   // loopback
      {0xA9FE0000, 16},  // link-local, cloud metadata
      {0xAC100000, 12},  // private
      {0xC0000000, 24},  // protocol assignments
      {0xC0A80000, 16},  // private
      {0xC6120000, 15},  // benchmarking
      {0xE0000000, 4},   // multicast
      {0xF0000000, 4},   // reserved and broadcast
  }};
  for (auto [net, bits] : closed)
    if (in(net, bits)) return false;
  return true;
}

// Reads four bytes from `at`, so `at` may be at most 12.
ip::address_v4 v4_at(const ip::address_v6::bytes_type& b, std::size_t at) {
  return ip::address_v4(ip::address_v4::bytes_type{b[at], b[at + 1], b[at + 2], b[at + 3]});
}

bool public_v6(const ip::address_v6& a) {
  auto b = a.to_bytes();
  if (a.is_v4_mapped()) return public_v4(v4_at(b, 12));
  bool zero_prefix = std::all_of(b.begin(), b.begin() + 12, [](unsigned char x) { return x == 0; });
  if (zero_prefix) return false;  // unspecified, loopback and the old IPv4-compatible form
  // Only the well-known 64:ff9b::/96 prefix passes, and then only for a public embedded IPv4. Any
  // other address under 64:ff9b with nonzero middle bytes is refused.
  if (b[0] == 0x00 && b[1] == 0x64 && b[2] == 0xff && b[3] == 0x9b) {  // NAT64: the IPv4 address it reaches
    bool well_known = std::all_of(b.begin() + 4, b.begin() + 12, [](unsigned char x) { return x == 0; });
    return well_known && public_v4(v4_at(b, 12));
  }
  if (b[0] == 0x20 && b[1] == 0x02) return public_v4(v4_at(b, 2));  // 6to4 carries its IPv4 peer
  if (b[0] == 0xff) return false;                                   // multicast
  if ((b[0] & 0xfe) == 0xfc) return false;                          // unique local
  // `b[1] & 0x80` covers fe80 through feff, both the /10 link-local range and the site-local range
  // after it.
  if (b[0] == 0xfe && (b[1] & 0x80) == 0x80) return false;          // link-local and old site-local
  return true;
}

// Copies with `memcpy` instead of casting `addr`, which need not be aligned for `sockaddr_in`. The
// `addrlen` checks ensure enough bytes are there; the IPv6 scope id is kept.
std::optional<ip::address> address_of(const curl_sockaddr& a) {
  if (a.family == AF_INET && a.addrlen >= sizeof(sockaddr_in)) {
    sockaddr_in in;
    std::memcpy(&in, &a.addr, sizeof in);
    return ip::address_v4(ntohl(in.sin_addr.s_addr));
  }
  if (a.family == AF_INET6 && a.addrlen >= sizeof(sockaddr_in6)) {
    sockaddr_in6 in6;
    std::memcpy(&in6, &a.addr, sizeof in6);
    ip::address_v6::bytes_type bytes;
    std::memcpy(bytes.data(), &in6.sin6_addr, bytes.size());
    return ip::address_v6(bytes, in6.sin6_scope_id);
  }
  return std::nullopt;
}

struct Guard {
  bool allow_private;
  std::string refused;  // the address refused, for the log
};

// Every connection libcurl opens passes here with the address it resolved, so a name that
// resolves to a public address once and an internal one later is checked each time.
curl_socket_t open_socket(void* user, curlsocktype purpose, curl_sockaddr* a) {
  auto* guard = static_cast<Guard*>(user);
  // Only plain IP connections are opened; any other purpose is refused outright.
  if (purpose != CURLSOCKTYPE_IPCXN) return CURL_SOCKET_BAD;
  auto address = address_of(*a);
  if (!address) {
    // When libcurl tries several addresses, `refused` holds the last one turned down.
    guard->refused = "an address of family " + std::to_string(a->family);
    return CURL_SOCKET_BAD;
  }
  if (!guard->allow_private && !public_address(*address)) {
    guard->refused = address->to_string();
    return CURL_SOCKET_BAD;
  }
  // The descriptor returned here becomes libcurl's to use and close.
  return socket(a->family, a->socktype, a->protocol);
}

// The host of a URL, for the log: no user name, password, path or query.
std::string host_of(const std::string& url) {
  auto start = url.find("://");
  start = start == std::string::npos ? 0 : start + 3;
  auto end = url.find_first_of("/?#", start);
  std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  if (auto at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
  return authority;
}

}  // namespace

bool public_address(const boost::asio::ip::address& address) {
  return address.is_v4() ? public_v4(address.to_v4()) : public_v6(address.to_v6());
}

void init_outbound() {
  static std::once_flag once;
  // `call_once` makes concurrent first calls safe; the cleanup runs at exit, after all calls are
  // done.
  std::call_once(once, [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    std::atexit(curl_global_cleanup);
  });
}

OutboundAnswer call(const std::string& method, const std::string& url,
                    const std::vector<std::string>& headers, const std::string& body,
                    const OutboundRules& rules) {
  init_outbound();
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) throw TrackerError("The connection could not be opened.");
  OutboundAnswer answer;
  Sink sink{&answer.body, rules.max_answer_bytes};
  Guard guard{rules.allow_private, {}};
  curl_slist* list = nullptr;
  for (const auto& h : headers) list = curl_slist_append(list, h.c_str());
  std::unique_ptr<curl_slist, SlistDeleter> header_list(list);
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // Restricts the URL to http and https, so no other scheme libcurl supports can be reached
  // through a tracker URL.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
  if (method == "POST" || method == "PUT") {
    // libcurl keeps only the pointer, so `body` must outlive `curl_easy_perform`; as a
    // caller-owned parameter it does.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  }
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, header_list.get());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, write_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(rules.timeout.count()));
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(rules.connect_timeout.count()));
  curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, open_socket);
  curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, &guard);
  // A proxy from the environment would be the address checked instead of the tracker's.
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  // Keeps libcurl from using signals for its timeouts, which is needed when calls run on several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // The API key travels in a header: never follow a redirect that could carry it elsewhere.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  CURLcode rc = curl_easy_perform(c);
  // Checked first: a refused socket also surfaces as a failed connect in `rc`, and the user should
  // see the reachability message rather than libcurl's.
  if (!guard.refused.empty()) {
    spdlog::warn(
        "outside call to {} refused: it resolves to {}, not a public address ({} allows private ones)",
        http::log_escape(host_of(url)), guard.refused, rules.private_option);
    throw TrackerError("The " + rules.peer + " could not be reached.");
  }
  // Checked before `rc`, because an aborted write also sets `rc` to an error.
  if (sink.too_big) throw TrackerError("The " + rules.peer + "'s answer is too large.");
  if (rc == CURLE_OPERATION_TIMEDOUT) throw TrackerError("The " + rules.peer + " did not answer in time.");
  if (rc != CURLE_OK)
    throw TrackerError("The " + rules.peer + " could not be reached: " + curl_easy_strerror(rc) + ".");
  // Read only after success; on any failure the function has already thrown.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.status);
  return answer;
}

}  // namespace chronavel::integrations
