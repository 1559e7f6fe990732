// The interface's description and the route table cannot drift apart.
#include "pipeline/openapi.hpp"

#include <set>

#include "test_support.hpp"

namespace chronavel::testing {
namespace {

// api_drift compares the service's route table with the operation descriptions. Both kinds of
// mismatch are listed on failure.
TEST(OpenApi, EveryRouteIsDescribedAndEveryDescriptionHasItsRoute) {
  auto& svc = shared_service("sqlite");
  auto drift = api_drift(svc.routes());
  EXPECT_TRUE(drift.undocumented.empty()) << "routes without a description in server/api/operations.json: "
                                          << ::testing::PrintToString(drift.undocumented);
  EXPECT_TRUE(drift.unknown.empty()) << "descriptions of no route: "
                                     << ::testing::PrintToString(drift.unknown);
}

TEST(OpenApi, TheServedDocumentNamesTheRoutesWithWhoMayCallThem) {
  auto& svc = shared_service("sqlite");
  auto r = svc.request("GET", "/api/openapi.json");
  ASSERT_EQ(r.status, 200) << r.body;
  auto doc = r.json();
  // The version string must match exactly.
  EXPECT_EQ(doc.at("openapi"), "3.1.0");
  const auto& paths = doc.at("paths").as_object();
  std::set<std::string> listed;
  // Collects every documented operation as "METHOD /path" with the method in upper case, and
  // requires each one to have a non-empty summary.
  for (const auto& [path, ops] : paths)
    for (const auto& [method, op] : ops.as_object()) {
      std::string upper(method);
      for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      listed.insert(upper + " " + std::string(path));
      EXPECT_FALSE(op.at("summary").as_string().empty()) << method << " " << path;
    }
  // Indexed by the Who value cast to int, so the order here must follow the enumerators' order.
  static const char* names[] = {"anyone", "signed_in", "member",       "tracker",
                                "editor", "owner",     "administrator"};
  for (const auto& route : svc.routes()) {
    std::string path = route.path;
    // Turns each ":name" segment into "{name}", so "/api/projects/:id/rates" becomes
    // "/api/projects/{id}/rates".
    for (std::size_t at; (at = path.find(':')) != std::string::npos;) {
      auto end = path.find('/', at);
      if (end == std::string::npos) end = path.size();
      path = path.substr(0, at) + "{" + path.substr(at + 1, end - at - 1) + "}" + path.substr(end);
    }
    std::string key = std::string(route.method) + " " + path;
    // Erasing each matched route leaves only operations that no route claims for the final check.
    EXPECT_EQ(listed.erase(key), 1u) << key << " is not in the document";
    std::string method(route.method);
    for (auto& c : method) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto& op = paths.at(path).at(method);
    EXPECT_EQ(op.at("x-access"), names[static_cast<int>(route.who)]) << key;
    // A security entry must be present exactly when the route is not open to anyone.
    EXPECT_EQ(op.as_object().contains("security"), route.who != Who::anyone) << key;
  }
  EXPECT_TRUE(listed.empty()) << "operations of no route: " << ::testing::PrintToString(listed);
}

// The body of a new connection names its tracker as the service reads it.
TEST(OpenApi, ConnectingATrackerNamesIntegrationId) {
  auto& svc = shared_service("sqlite");
  auto r = svc.request("GET", "/api/openapi.json");
  ASSERT_EQ(r.status, 200);
  // The name "adapterId" must not appear anywhere in the document, and the integration POST must
  // name "integrationId".
  EXPECT_EQ(r.body.find("adapterId"), std::string::npos);
  auto post = boost::json::serialize(r.json().at("paths").at("/api/integrations").at("post"));
  EXPECT_NE(post.find("\"integrationId\""), std::string::npos) << post;
}

}  // namespace
}  // namespace chronavel::testing
