/*
 * Checks the helpers that build a page's content security policy: hashing inline scripts,
 * composing the policy text with or without analytics hosts, and reducing a service address to the
 * origin written into it.
 */
#include "core/content_security.hpp"

#include <gtest/gtest.h>

#include <array>

namespace chronavel::shell {
namespace {

// Tag matching ignores case, skips scripts with src, rejects look-alike tags and hashes each
// distinct body once in order of first appearance. Each body is hashed exactly, whitespace
// included.
TEST(ContentSecurity, HashesEveryInlineScriptOnceAndSkipsExternalOnes) {
  // Two inline scripts (one of them twice), one external script, one element that only looks alike.
  const std::string page =
      "<!doctype html><html><head>"
      "<script>document.documentElement.classList.add('dark')</script>"
      "<SCRIPT type=\"module\" src=\"/assets/index.js\"></SCRIPT>"
      "<scripts>not a script</scripts>"
      "</head><body><script type='text/javascript'>\n  window.x = 1;\n</script>"
      "<script>document.documentElement.classList.add('dark')</script></body></html>";
  auto hashes = inline_script_hashes(page);
  ASSERT_EQ(hashes.size(), 2U);
  EXPECT_EQ(hashes[0], "sha256-" + sha256_base64("document.documentElement.classList.add('dark')"));
  EXPECT_EQ(hashes[1], "sha256-" + sha256_base64("\n  window.x = 1;\n"));
}

TEST(ContentSecurity, Sha256MatchesTheStandardVectors) {
  // Two fixed inputs checked against fixed expected outputs.
  EXPECT_EQ(sha256_base64(""), "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=");
  EXPECT_EQ(sha256_base64("abc"), "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
}

TEST(ContentSecurity, PolicyListsTheHashesAndTheService) {
  std::array<std::string_view, 2> hashes{"sha256-AAA=", "sha256-BBB="};
  // The third argument adds the analytics hosts to script-src and connect-src; the hashes follow
  // the hosts, each in single quotes.
  std::string policy = content_security_policy(hashes, "http://127.0.0.1:8787", true);
  EXPECT_NE(policy.find("script-src 'self' https://www.clarity.ms https://scripts.clarity.ms 'sha256-AAA=' "
                        "'sha256-BBB='"),
            std::string::npos);
  EXPECT_NE(policy.find("connect-src 'self' https://*.clarity.ms http://127.0.0.1:8787"), std::string::npos);
  EXPECT_NE(policy.find("style-src 'self' 'unsafe-inline'"), std::string::npos);
  // Both searches land on the same position, so no 'unsafe-inline' appears between script-src and
  // the one in style-src.
  EXPECT_EQ(policy.find("'unsafe-inline'", policy.find("script-src")),
            policy.find("'unsafe-inline'", policy.find("style-src")));
}

TEST(ContentSecurity, WithoutAnAnalyticsIdNoOtherHostIsAllowed) {
  std::array<std::string_view, 1> hashes{"sha256-AAA="};
  std::string policy = content_security_policy(hashes, "http://127.0.0.1:8787", false);
  EXPECT_EQ(policy.find("clarity"), std::string::npos) << policy;
  EXPECT_EQ(policy.find("bing"), std::string::npos) << policy;
  EXPECT_NE(policy.find("script-src 'self' 'sha256-AAA=';"), std::string::npos) << policy;
  EXPECT_NE(policy.find("connect-src 'self' http://127.0.0.1:8787;"), std::string::npos) << policy;
  EXPECT_NE(policy.find("img-src 'self' data: blob:;"), std::string::npos) << policy;
}

TEST(ContentSecurity, OriginOfTheService) {
  // The scheme and host are lowercased, the port is kept, and user info, path and query are
  // dropped. Anything other than http or https, an empty host, a space or a semicolon gives
  // nullopt; because the origin is written into the policy, a semicolon would start a new
  // directive.
  EXPECT_EQ(http_origin("http://127.0.0.1:8787/"), "http://127.0.0.1:8787");
  EXPECT_EQ(http_origin("HTTPS://Time.Example.org/api?x"), "https://time.example.org");
  EXPECT_EQ(http_origin("https://user@host:9/x"), "https://host:9");
  EXPECT_EQ(http_origin("ftp://host"), std::nullopt);
  EXPECT_EQ(http_origin("http://"), std::nullopt);
  EXPECT_EQ(http_origin("http://a b"), std::nullopt);
  EXPECT_EQ(http_origin("http://host;script-src *"), std::nullopt);
}

}  // namespace
}  // namespace chronavel::shell
