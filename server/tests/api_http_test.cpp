// The HTTP layer as a client meets it: errors, CORS, limits, pages.
#include <filesystem>
#include <fstream>

#include "test_support.hpp"

namespace chronavel::testing {
namespace {

// Only the health route and routes no handler serves are used here, so the checks do not rely on
// what other tests have left in the service's data.
TEST(HttpLayer, ErrorsHaveTheContractShape) {
  auto& svc = shared_service("sqlite");
  EXPECT_EQ(svc.request("GET", "/api/health").json(),
            (boost::json::value{{"status", "ok"}, {"database", "ok"}}));
  // A path under /api that no route matches answers 404, and the JSON body repeats the code as
  // statusCode.
  auto missing = svc.request("GET", "/api/nothing-here");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.json().at("statusCode"), 404);
  // A path that exists but has no handler for the method answers 405 rather than 404.
  EXPECT_EQ(svc.request("PATCH", "/api/health").status, 405);
  EXPECT_EQ(svc.request("GET", "/api/health").header("cache-control"), "no-store");
}

TEST(HttpLayer, CorsAnswersAllowedOriginsOnly) {
  auto& svc = shared_service("sqlite");
  // The preflight comes from the desktop origin, asks for POST, and names the custom workspace
  // header among the request headers.
  Headers preflight = {{"Origin", "app://localhost"},
                       {"Access-Control-Request-Method", "POST"},
                       {"Access-Control-Request-Headers", "authorization,content-type,x-workspace-id"}};
  auto ok = svc.request("OPTIONS", "/api/time-entries", "", preflight);
  EXPECT_EQ(ok.status, 204);
  EXPECT_EQ(ok.header("access-control-allow-origin"), "app://localhost");
  // The allowed-headers list is searched as a substring in the capitalisation the service writes,
  // so a change of case in the service's header list breaks this check.
  EXPECT_NE(ok.header("access-control-allow-headers").find("X-Workspace-Id"), std::string::npos);
  // The desktop program is another origin: its retried writes carry their key across.
  EXPECT_NE(ok.header("access-control-allow-headers").find("Idempotency-Key"), std::string::npos);

  // An origin outside the allowed list gets a 403 on preflight and no allow-origin header, and a
  // plain GET from it also gets none.
  Headers evil = {{"Origin", "https://evil.example"}, {"Access-Control-Request-Method", "POST"}};
  auto refused = svc.request("OPTIONS", "/api/auth/me", "", evil);
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.header("access-control-allow-origin"), "");
  EXPECT_EQ(svc.request("GET", "/api/health", "", {{"Origin", "https://evil.example"}})
                .header("access-control-allow-origin"),
            "");
}

TEST(HttpLayer, BodiesOverTwelveMebibytesAreRefused) {
  auto& svc = shared_service("sqlite");
  // 12582913 is one byte over 12 × 1048576. Only a fragment of body follows, so the 413 has to
  // come from the declared length before the body is read.
  auto r = svc.raw(
      "POST /api/auth/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
      "Content-Length: 12582913\r\n\r\n{\"email\":");
  EXPECT_EQ(r.status, 413);
  // A second request checks that the refused connection did not stop the service from answering
  // others.
  EXPECT_EQ(svc.request("GET", "/api/health").status, 200) << "the service carries on";
}

TEST(HttpLayer, ServesPagesWithSinglePageFallback) {
  namespace fs = std::filesystem;
  // The pages live in a fixed temporary directory that is created fresh here and removed at the
  // end of the test.
  auto dir = fs::temp_directory_path() / "chronavel-pages-test";
  fs::create_directories(dir / "assets");
  std::ofstream(dir / "index.html") << "<!doctype html><title>app</title>";
  std::ofstream(dir / "assets" / "app-1234.js") << "console.log(1)";
  // The secret file sits beside the pages directory, not inside it, so it can only be reached by
  // climbing one level out of the directory.
  std::ofstream(fs::temp_directory_path() / "chronavel-secret.txt") << "secret";
  Config config;
  config.static_dir = dir.string();
  // A service of its own is built because static_dir is part of the configuration it is given.
  TestService svc("sqlite", config);

  auto root = svc.request("GET", "/");
  EXPECT_EQ(root.status, 200);
  EXPECT_NE(root.header("content-type").find("text/html"), std::string::npos);
  // A path with no file behind it gets index.html's exact body, as a single-page app needs.
  EXPECT_EQ(svc.request("GET", "/settings/profile").body, root.body) << "routes fall back to index.html";
  auto js = svc.request("GET", "/assets/app-1234.js");
  EXPECT_EQ(js.body, "console.log(1)");
  EXPECT_NE(js.header("cache-control").find("immutable"), std::string::npos);
  EXPECT_EQ(svc.request("GET", "/assets/missing.js").status, 404);
  // Both the literal .. and its percent-encoded form must miss the file outside the pages
  // directory.
  EXPECT_EQ(svc.request("GET", "/../chronavel-secret.txt").status, 404);
  EXPECT_EQ(svc.request("GET", "/%2e%2e/chronavel-secret.txt").status, 404);
  EXPECT_EQ(svc.request("GET", "/api/unknown").status, 404) << "the API never falls back to pages";
  // Only the pages directory is removed; the secret file stays in the temporary directory.
  fs::remove_all(dir);
}

}  // namespace
}  // namespace chronavel::testing
