#include "core/content_security.hpp"

#include <sodium.h>

#include <algorithm>
#include <cctype>

namespace chronavel::shell {
namespace {

// Lowercases one byte at a time through unsigned char, so the length and offsets of the input are
// kept; inline_script_hashes depends on this to reuse positions found in the copy.
std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// True when the attribute list of a start tag names a `src` attribute.
bool has_src_attribute(std::string_view attributes) {
  std::string attrs = lower(attributes);
  std::size_t pos = 0;
  while ((pos = attrs.find("src", pos)) != std::string::npos) {
    // A match counts only when whitespace comes before it, so `data-src` or `xsrc` is not taken as
    // a src attribute.
    bool starts_name = pos > 0 && (std::isspace(static_cast<unsigned char>(attrs[pos - 1])) != 0);
    std::size_t after = pos + 3;
    while (after < attrs.size() && std::isspace(static_cast<unsigned char>(attrs[after])) != 0) ++after;
    // After optional spaces the name must end at '=', '/' or the end of the list, so `srcset` and
    // `srcdoc` are rejected; ` src = "a.js"` matches at position 1.
    bool ends_name = after >= attrs.size() || attrs[after] == '=' || attrs[after] == '/';
    if (starts_name && ends_name) return true;
    // Steps past this occurrence, so the loop always ends.
    pos += 3;
  }
  return false;
}

}  // namespace

std::string sha256_base64(std::string_view bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  // The encoded length includes the terminating NUL that sodium_bin2base64 writes; the 32-byte
  // digest becomes 44 padded characters in the standard alphabet.
  char encoded[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(encoded, sizeof encoded, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return encoded;
}

std::vector<std::string> inline_script_hashes(std::string_view html) {
  std::vector<std::string> hashes;
  // Tags are found in the lowercased copy so `<SCRIPT` also matches, but the hashed text is cut
  // from `html` at the same offsets.
  std::string lowered = lower(html);
  std::size_t pos = 0;
  while ((pos = lowered.find("<script", pos)) != std::string::npos) {
    // 7 is the length of "<script"; the next byte must end the tag name.
    std::size_t name_end = pos + 7;
    if (name_end < lowered.size() && lowered[name_end] != '>' && lowered[name_end] != '/' &&
        std::isspace(static_cast<unsigned char>(lowered[name_end])) == 0) {
      pos = name_end;  // another element such as <scripts>
      continue;
    }
    std::size_t tag_end = lowered.find('>', name_end);
    // An unterminated tag or a missing closing tag ends the scan; no later scripts are hashed.
    if (tag_end == std::string::npos) break;
    std::size_t close = lowered.find("</script", tag_end + 1);
    if (close == std::string::npos) break;
    if (!has_src_attribute(html.substr(name_end, tag_end - name_end))) {
      // Hashes the bytes strictly between '>' and "</script", so `<script>a()</script>` hashes
      // "a()", with no trimming.
      std::string hash = "sha256-" + sha256_base64(html.substr(tag_end + 1, close - tag_end - 1));
      // Keeps the first occurrence of each hash, in document order.
      if (std::ranges::find(hashes, hash) == hashes.end()) hashes.push_back(std::move(hash));
    }
    // 8 is the length of "</script"; the scan resumes after it.
    pos = close + 8;
  }
  return hashes;
}

std::optional<std::string> http_origin(std::string_view url) {
  auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::nullopt;
  std::string scheme = lower(url.substr(0, scheme_end));
  if (scheme != "http" && scheme != "https") return std::nullopt;
  std::string_view rest = url.substr(scheme_end + 3);
  // The authority runs up to the first '/', '?' or '#'; user information before the last '@' is
  // dropped.
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
  if (authority.empty()) return std::nullopt;
  for (char c : authority) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '-' || c == ':' || c == '[' ||
          c == ']')) {
      return std::nullopt;
    }
  }
  return scheme + "://" + lower(authority);
}

std::string content_security_policy(std::span<const std::string_view> script_hashes,
                                    std::string_view service_origin, bool analytics) {
  // The analytics loader comes from www.clarity.ms and fetches its recorder from scripts.clarity.ms,
  // which reports to the numbered *.clarity.ms collectors.
  std::string scripts = analytics ? "'self' https://www.clarity.ms https://scripts.clarity.ms" : "'self'";
  for (auto hash : script_hashes) {
    // Each hash becomes a quoted source expression, such as 'sha256-…'.
    scripts += " '";
    scripts += hash;
    scripts += "'";
  }
  std::string connect = analytics ? "'self' https://*.clarity.ms" : "'self'";
  // An empty origin adds nothing, leaving connect-src at 'self' plus any analytics host.
  if (!service_origin.empty()) {
    connect += " ";
    connect += service_origin;
  }
  std::string images =
      analytics ? "'self' data: blob: https://*.clarity.ms https://c.bing.com" : "'self' data: blob:";
  return "default-src 'self'; script-src " + scripts +
         "; style-src 'self' 'unsafe-inline'; font-src 'self' data:; img-src " + images + "; connect-src " +
         connect + "; worker-src 'self' blob:; object-src 'none'; base-uri 'self'; form-action 'self'";
}

}  // namespace chronavel::shell
