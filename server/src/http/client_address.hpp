#pragma once
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace chronavel::http {

// An address block such as 10.0.0.0/8 or fd00::/8 (a bare address is a block of one).
struct Cidr {
  std::array<unsigned char, 16> network{};  // IPv4 as ::ffff:a.b.c.d
  int prefix = 128;
  bool contains(std::string_view address) const;
};
std::optional<Cidr> parse_cidr(std::string_view text);

// The client an answer is for: the peer itself, unless the peer is a trusted proxy; then the
// nearest address of X-Forwarded-For that is not a trusted proxy (read from the right, since
// everything left of the proxies' own entries is whatever the client claimed).
std::string client_address(const std::string& peer, std::optional<std::string_view> forwarded_for,
                           const std::vector<Cidr>& trusted_proxies);

}  // namespace chronavel::http
