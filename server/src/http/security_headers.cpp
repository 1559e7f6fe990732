/*
 * Builds the security headers that are added to each answer. inline_script_hashes finds script
 * elements without a src attribute, hashes their exact text with libsodium's SHA-256, and writes
 * each hash in base64 as a CSP hash source. The constructor reads index.html once, adds those
 * hashes to the script sources, and stores the whole page policy. add_to then appends either that
 * policy or the fixed API policy, together with three fixed headers.
 */
#include "http/security_headers.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sodium.h>

namespace chronavel::http {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// True when the attribute list of a start tag names a `src` attribute.
bool has_src_attribute(std::string_view attributes) {
  // Works on a lowered copy, so "SRC" and "Src" are found too.
  std::string attrs = lower(attributes);
  // Every occurrence is checked, because "src" can first appear inside another name or inside a
  // value.
  for (size_t pos = attrs.find("src"); pos != std::string::npos; pos = attrs.find("src", pos + 3)) {
    // The text passed in starts right after "<script", so a real attribute is always preceded by
    // whitespace; this rules out names such as "data-src".
    bool starts_name = pos > 0 && std::isspace(static_cast<unsigned char>(attrs[pos - 1]));
    size_t after = pos + 3;
    while (after < attrs.size() && std::isspace(static_cast<unsigned char>(attrs[after]))) ++after;
    // After the name and any spaces there must be '=', '/' or the end. Given " type=module
    // src='a.js'", the match at " src" is followed by '=' and counts, while "srcset" does not.
    if (starts_name && (after >= attrs.size() || attrs[after] == '=' || attrs[after] == '/')) return true;
  }
  return false;
}

std::string sha256_base64(std::string_view bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  // The length includes the terminating NUL; a 32-byte digest encodes to 44 characters, and the
  // returned string stops at the NUL.
  char encoded[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(encoded, sizeof encoded, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return encoded;
}

constexpr std::string_view kApiPolicy = "default-src 'none'; frame-ancestors 'none'";

}  // namespace

std::vector<std::string> inline_script_hashes(std::string_view html) {
  std::vector<std::string> hashes;
  // tolower maps each byte to one byte, so offsets in the lowered copy equal offsets in html, and
  // substrings are cut from the original text.
  std::string lowered = lower(html);
  size_t pos = 0;
  while ((pos = lowered.find("<script", pos)) != std::string::npos) {
    size_t name_end = pos + 7;
    // The byte after "<script" must be '>', '/', whitespace or the end of the text; otherwise the
    // name is longer and the scan moves on.
    if (name_end < lowered.size() && lowered[name_end] != '>' && lowered[name_end] != '/' &&
        !std::isspace(static_cast<unsigned char>(lowered[name_end]))) {
      pos = name_end;  // another element, such as <scripts>
      continue;
    }
    size_t tag_end = lowered.find('>', name_end);
    // An unclosed tag or script element ends the scan, so no later script is hashed.
    if (tag_end == std::string::npos) break;
    size_t close = lowered.find("</script", tag_end + 1);
    if (close == std::string::npos) break;
    if (!has_src_attribute(html.substr(name_end, tag_end - name_end))) {
      // The hash covers the exact bytes between '>' and "</script", with whitespace and case kept,
      // because a browser compares the hash of exactly that text.
      std::string hash = "sha256-" + sha256_base64(html.substr(tag_end + 1, close - tag_end - 1));
      if (std::find(hashes.begin(), hashes.end(), hash) == hashes.end()) hashes.push_back(std::move(hash));
    }
    // Skips the eight characters of "</script" before searching for the next one.
    pos = close + 8;
  }
  return hashes;
}

SecurityHeaders::SecurityHeaders(const std::string& static_dir, bool analytics) {
  // The analytics loader comes from www.clarity.ms and fetches its recorder from scripts.clarity.ms,
  // which reports to the numbered *.clarity.ms collectors; without an id nothing of it is allowed.
  std::string scripts = analytics ? "'self' https://www.clarity.ms https://scripts.clarity.ms" : "'self'";
  // With no static directory only 'self' scripts are allowed, and no file is read.
  if (!static_dir.empty()) {
    std::ifstream in(std::filesystem::path(static_dir) / "index.html", std::ios::binary);
    std::ostringstream html;
    html << in.rdbuf();
    for (const auto& hash : inline_script_hashes(html.str())) scripts += " '" + hash + "'";
  }
  // Styles are set inline by the component library.
  std::string images =
      analytics ? "'self' data: blob: https://*.clarity.ms https://c.bing.com" : "'self' data: blob:";
  std::string connect = analytics ? "'self' https://*.clarity.ms" : "'self'";
  // Assembled once here; each response then copies the stored string.
  page_policy_ = "default-src 'self'; script-src " + scripts +
                 "; style-src 'self' 'unsafe-inline'; font-src 'self' data:; img-src " + images +
                 "; connect-src " + connect +
                 "; worker-src 'self' blob:; object-src 'none'; base-uri 'self'; form-action 'self'; "
                 "frame-ancestors 'none'";
}

void SecurityHeaders::add_to(Response& response, bool api) const {
  // API answers get a policy that allows nothing to load and forbids framing. These headers are
  // appended, so a name the response already carries appears twice.
  response.headers.emplace_back("Content-Security-Policy", api ? std::string(kApiPolicy) : page_policy_);
  response.headers.emplace_back("X-Content-Type-Options", "nosniff");
  response.headers.emplace_back("Referrer-Policy", "no-referrer");
  response.headers.emplace_back("X-Frame-Options", "DENY");
}

}  // namespace chronavel::http
