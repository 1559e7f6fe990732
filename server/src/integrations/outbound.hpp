#pragma once
// Calls to services outside (issue trackers, webhook receivers): libcurl with connect and total time
// limits, an answer size limit, verified TLS, no redirects, and only public addresses unless the
// operator allows private ones.
#include <chrono>
#include <string>
#include <vector>

#include <boost/asio/ip/address.hpp>

namespace chronavel::integrations {

// Sets up libcurl and its TLS library once. Call on the main thread at start: TLS state made on a
// worker thread would outlive it.
void init_outbound();

struct OutboundRules {
  std::chrono::milliseconds connect_timeout{3'000};
  std::chrono::milliseconds timeout{10'000};
  std::size_t max_answer_bytes = 4 * 1024 * 1024;
  // Loopback, private, link-local and the like are refused unless this is set
  // (--allow-private-trackers: on-premises trackers, tests).
  bool allow_private = false;
  // Who is called, in the errors the user reads, and the option that allows private addresses,
  // in the log.
  std::string peer = "tracker";
  std::string private_option = "--allow-private-trackers";
};

// Whether an address is one anybody on the internet could serve from. Loopback, link-local,
// private (RFC 1918, fc00::/7), shared (100.64/10), multicast, unspecified, reserved and the
// IPv6 forms that carry one of those IPv4 addresses are not.
bool public_address(const boost::asio::ip::address& address);

struct OutboundAnswer {
  long status = 0;
  std::string body;
};

// Throws TrackerError when the service cannot be reached (or may not be: its address is checked
// on every connect, after DNS resolution), is too slow or answers too much. The error's text is
// for the user; the detail goes to the log.
OutboundAnswer call(const std::string& method, const std::string& url,
                    const std::vector<std::string>& headers, const std::string& body,
                    const OutboundRules& rules);

}  // namespace chronavel::integrations
