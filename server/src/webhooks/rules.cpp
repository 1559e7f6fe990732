/*
 * Validates webhook input and computes delivery details with no database access. A request's event
 * list is checked against a fixed catalogue, stripped of duplicates and put in catalogue order. A
 * receiver address must be https (or http only when private targets are allowed), have a host, and
 * carry no credentials or fragment. When private targets are not allowed, localhost names and
 * non-public literal IPs are also refused. Bodies are signed with an HMAC over the timestamp and
 * body, and failed attempts get growing pauses; every refusal throws through bad_request rather
 * than returning.
 */
#include "webhooks/rules.hpp"

#include <algorithm>
#include <cmath>

#include <boost/asio/ip/address.hpp>
#include <boost/json.hpp>
#include <boost/url/parse.hpp>

#include "core/crypto.hpp"
#include "core/errors.hpp"
#include "integrations/outbound.hpp"

namespace chronavel::webhooks {

namespace json = boost::json;

const std::vector<std::string>& event_names() {
  // Built once on first use and shared by reference; its order is the order read_events sorts into
  // and known_event searches.
  static const std::vector<std::string> names{
      "time_entry.created", "time_entry.updated", "time_entry.deleted", "timer.started",
      "timer.stopped",      "project.created",    "project.updated",    "project.deleted",
      "client.created",     "client.updated",     "client.deleted",     "invoice.issued",
      "approval.submitted", "approval.approved",  "approval.rejected",  "budget.threshold_reached",
  };
  return names;
}

bool known_event(std::string_view name) {
  const auto& names = event_names();
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::vector<std::string> read_events(const json::value* events) {
  // A missing field (null pointer), a non-array and an empty array all get the same refusal.
  if (!events || !events->is_array() || events->as_array().empty())
    bad_request("events must be a list of at least one event name.");
  std::vector<std::string> out;
  for (const auto& v : events->as_array()) {
    if (!v.is_string()) bad_request("events must be a list of event names.");
    std::string name(v.as_string());
    // The echoed name is cut to 60 characters so an arbitrarily long unknown name never ends up
    // whole in the error text.
    if (!known_event(name)) bad_request("Unknown event: " + name.substr(0, 60) + ".");
    // Duplicates are dropped silently, keeping the first occurrence.
    if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
  }
  // Stored and answered in the order of the list of events, whatever order they came in.
  const auto& names = event_names();
  // Compares catalogue positions; every name is known by now, so positions are distinct. Example:
  // ["timer.stopped", "time_entry.created"] becomes ["time_entry.created", "timer.stopped"].
  std::sort(out.begin(), out.end(), [&](const std::string& a, const std::string& b) {
    return std::find(names.begin(), names.end(), a) < std::find(names.begin(), names.end(), b);
  });
  return out;
}

std::string check_url(const std::string& url, bool allow_private) {
  // The length is checked before parsing so an oversized input is never parsed.
  if (url.size() > 2000) bad_request("The webhook address is too long.");
  auto parsed = boost::urls::parse_absolute_uri(url);
  if (!parsed) bad_request("The webhook address is not a valid URL.");
  auto scheme = parsed->scheme_id();
  // Other schemes are always refused; http passes only when allow_private is set, and https always
  // passes.
  if (scheme != boost::urls::scheme::https && !(allow_private && scheme == boost::urls::scheme::http))
    bad_request(allow_private ? "The webhook address must start with https:// or http://."
                              : "The webhook address must start with https://.");
  if (parsed->encoded_host().empty()) bad_request("The webhook address has no host.");
  // Credentials in the address would be shown to every admin and logged with it.
  if (parsed->has_userinfo()) bad_request("The webhook address must not hold a user name or password.");
  if (parsed->has_fragment()) bad_request("The webhook address must not have a fragment (#).");
  if (!allow_private) {
    std::string host(parsed->encoded_host_name());
    std::transform(host.begin(), host.end(), host.begin(), [](unsigned char ch) { return std::tolower(ch); });
    // ".localhost" is 10 characters, so the size test requires at least one label before it:
    // "a.localhost" matches, and a bare ".localhost" does not.
    bool local_name = host == "localhost" || (host.size() > 10 && host.ends_with(".localhost"));
    bool closed_ip = false;
    namespace ip = boost::asio::ip;
    // Only literal IPv4/IPv6 hosts are judged here; other host names are not resolved at this
    // point.
    if (parsed->host_type() == boost::urls::host_type::ipv4)
      closed_ip = !integrations::public_address(ip::address_v4(parsed->host_ipv4_address().to_uint()));
    else if (parsed->host_type() == boost::urls::host_type::ipv6)
      closed_ip = !integrations::public_address(ip::address_v6(parsed->host_ipv6_address().to_bytes()));
    if (local_name || closed_ip) bad_request("The webhook address must be a public address.");
  }
  // Returns the address exactly as given, not a normalised form.
  return std::string(parsed->buffer());
}

std::string signature(const std::string& secret, long long t, const std::string& body) {
  // With t = 1000 the value is "t=1000,v1=" followed by the hex HMAC of "1000." plus the body, so
  // the timestamp is covered by the signature.
  std::string ts = std::to_string(t);
  return "t=" + ts + ",v1=" + crypto::hmac_sha256_hex(secret, ts + "." + body);
}

std::optional<std::chrono::milliseconds> retry_after(int attempt, double base_seconds) {
  static constexpr int factors[] = {1, 4, 20, 120, 720};  // 30 s, 2 min, 10 min, 1 h, 6 h
  // Attempts 1 to 5 index the five factors; attempt 6 (the last allowed) and anything out of range
  // get no retry.
  if (attempt < 1 || attempt >= kMaxAttempts) return std::nullopt;
  // With base 30 and attempt 2: 30 × 1000 × 4 = 120000 ms. The max below keeps the pause at least
  // 1 ms when the base is zero or tiny.
  double ms = std::ceil(base_seconds * 1000.0 * factors[attempt - 1]);
  return std::chrono::milliseconds(static_cast<long long>(std::max(ms, 1.0)));
}

std::string event_body(const std::string& event_id, const std::string& type, Millis created_at,
                       const std::string& workspace_id, json::object data) {
  return json::serialize(json::object{{"id", event_id},
                                      {"type", type},
                                      {"createdAt", format_iso8601(created_at)},
                                      {"workspaceId", workspace_id},
                                      {"data", std::move(data)}});
}

}  // namespace chronavel::webhooks
