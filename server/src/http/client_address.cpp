/*
 * Works out which client a request came from when trusted proxies sit in front of the server.
 * Addresses are parsed into a 16-byte form with IPv4 mapped to ::ffff:a.b.c.d, so IPv4 and IPv6
 * blocks compare byte by byte. parse_cidr builds the blocks and Cidr::contains tests them.
 * client_address walks X-Forwarded-For from its right end only while each hop is a trusted proxy.
 */
#include "http/client_address.hpp"

#include <arpa/inet.h>

#include <charconv>
#include <cstring>

namespace chronavel::http {

namespace {

std::optional<std::array<unsigned char, 16>> parse_address(std::string_view text) {
  // 45 characters is the longest text form of an IPv6 address. The copy gives inet_pton a
  // null-terminated string.
  if (text.empty() || text.size() > 45) return std::nullopt;
  std::string s(text);
  std::array<unsigned char, 16> out{};
  unsigned char v4[4];
  if (inet_pton(AF_INET, s.c_str(), v4) == 1) {
    out[10] = out[11] = 0xff;
    std::memcpy(out.data() + 12, v4, 4);
    return out;
  }
  if (inet_pton(AF_INET6, s.c_str(), out.data()) == 1) return out;
  return std::nullopt;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool trusted(std::string_view address, const std::vector<Cidr>& proxies) {
  for (const auto& p : proxies)
    if (p.contains(address)) return true;
  return false;
}

}  // namespace

std::optional<Cidr> parse_cidr(std::string_view text) {
  auto slash = text.find('/');
  auto address = parse_address(text.substr(0, slash));
  if (!address) return std::nullopt;
  bool v4 = text.substr(0, slash).find(':') == std::string_view::npos;
  Cidr c;
  c.network = *address;
  if (slash != std::string_view::npos) {
    auto digits = text.substr(slash + 1);
    int bits = -1;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), bits);
    if (ec != std::errc{} || end != digits.data() + digits.size() || bits < 0 || bits > (v4 ? 32 : 128))
      return std::nullopt;
    c.prefix = v4 ? bits + 96 : bits;
  }
  return c;
}

bool Cidr::contains(std::string_view text) const {
  auto address = parse_address(text);
  if (!address) return false;
  // Example: prefix 104 compares 13 whole bytes. Prefix 12 compares 1 byte, then the top 4 bits of
  // the second byte under mask 0xf0.
  int whole = prefix / 8, rest = prefix % 8;
  if (std::memcmp(address->data(), network.data(), static_cast<size_t>(whole)) != 0) return false;
  if (rest == 0) return true;
  auto mask = static_cast<unsigned char>(0xff << (8 - rest));
  return (((*address)[whole] ^ network[whole]) & mask) == 0;
}

std::string client_address(const std::string& peer, std::optional<std::string_view> forwarded_for,
                           const std::vector<Cidr>& trusted_proxies) {
  // The header is ignored when it is missing, when no proxies are configured, or when the peer is
  // not trusted.
  if (!forwarded_for || trusted_proxies.empty() || !trusted(peer, trusted_proxies)) return peer;
  std::string client = peer;
  std::string_view rest = *forwarded_for;
  // If every hop is a trusted proxy, the answer is the leftmost hop.
  while (!rest.empty()) {
    auto comma = rest.rfind(',');
    auto hop = trim(comma == std::string_view::npos ? rest : rest.substr(comma + 1));
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(0, comma);
    // A hop that is not an address ends the chain: what lies left of it cannot be vouched for.
    if (!parse_address(hop)) break;
    client = std::string(hop);
    if (!trusted(client, trusted_proxies)) break;
  }
  return client;
}

}  // namespace chronavel::http
