// A bounded, seeded run of malformed requests over every route of the router table, on both
// databases: no answer may be a 5xx, and the service must still answer afterwards. The same
// seed sends the same requests, so a failure can be replayed.
#include <random>

#include "test_support.hpp"

namespace chronavel::testing {
namespace {

using boost::json::value;

// Routes are cycled by index, so each route gets about kRequests / routes.size() requests, e.g.
// 100 each with 30 routes.
constexpr int kRequests = 3000;
constexpr std::uint32_t kSeed = 20261214;

// All choices come from one mt19937. The requests therefore depend only on the seed and the order
// of calls, and adding or moving one call changes every later request.
class Fuzz {
 public:
  explicit Fuzz(std::uint32_t seed) : rng_(seed) {}

  // Uniform over 0..n-1; n must be at least 1, so pick needs a non-empty vector.
  std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
  // below(100) yields 0..99, so chance(10) is true for 10 of the 100 outcomes.
  bool chance(int percent) { return below(100) < static_cast<std::size_t>(percent); }
  template <class T>
  const T& pick(const std::vector<T>& items) {
    return items[below(items.size())];
  }

  // Text that is valid UTF-8 but otherwise hostile: empty, long, odd scripts, SQL and markup.
  std::string text() {
    static const std::vector<std::string> samples = {"",
                                                     " ",
                                                     "x",
                                                     "Řešení chyb",
                                                     "ΣΊΣΥΦΟΣ",
                                                     "日本語",
                                                     "😀",
                                                     "'; DROP TABLE users; --",
                                                     "%",
                                                     "_",
                                                     "\\",
                                                     "<script>alert(1)</script>",
                                                     "../../etc/passwd",
                                                     "null",
                                                     "true",
                                                     "-1",
                                                     "0",
                                                     "1e309",
                                                     "9223372036854775808",
                                                     "2024-05-01T08:00:00Z",
                                                     "0001-01-01T00:00:00Z",
                                                     "9999-12-31T23:59:59Z",
                                                     "1969-12-31T23:59:59Z",
                                                     "2200-01-01T00:00:01Z",
                                                     "2024-02-30T00:00:00Z",
                                                     "2024-05-01",
                                                     "#10b981",
                                                     "CZK",
                                                     "Europe/Prague",
                                                     "a@b.org",
                                                     "\xe2\x80\xae",
                                                     "\t\r\n"};
    // One time in ten, the text is a run of one lowercase letter, 1 to 3000 long.
    if (chance(10)) return std::string(below(3000) + 1, static_cast<char>('a' + below(26)));
    return pick(samples);
  }

  value json_value(int depth = 0) {
    // Above depth 2 only cases 0 to 5 can be drawn, which are all scalars, so nesting ends. Arrays
    // and objects pass depth + 1 to their children.
    switch (below(depth > 2 ? 6 : 8)) {
      case 0:
        return nullptr;
      case 1:
        return chance(50);
      case 2:
        return static_cast<std::int64_t>(
            pick(std::vector<std::int64_t>{0, -1, 1, 100'000'001, INT64_MAX, INT64_MIN, 7'258'118'400'000}));
      case 3:
        return pick(std::vector<double>{0.5, -0.0, 1e308, -1e308, 12.5});
      case 4:
      case 5:
        return value(text());
      case 6: {
        boost::json::array a;
        // Usually 0 to 3 elements, but one time in 20 up to 299.
        for (std::size_t i = below(chance(5) ? 300 : 4); i > 0; --i) a.push_back(json_value(depth + 1));
        return a;
      }
      default:
        return json_object(depth + 1);
    }
  }

  value json_object(int depth = 0) {
    static const std::vector<std::string> fields = {
        "name",      "description",   "email",   "password",  "newPassword", "currentPassword",
        "token",     "startTime",     "endTime", "projectId", "tagIds",      "billable",
        "rate",      "effectiveFrom", "tagId",   "color",     "currency",    "slug",
        "analytics", "ads",           "role",    "memberId",  "archived"};
    boost::json::object o;
    // Between 0 and 5 draws of a key; a repeated key overwrites the earlier value, so an object
    // can have fewer keys than draws.
    for (std::size_t i = below(6); i > 0; --i) o[pick(fields)] = json_value(depth);
    return o;
  }

  // A body: mostly a JSON object of known fields, sometimes broken at the byte level.
  std::string body() {
    // One body in ten is empty. Of the rest, one in ten each is truncated, gets one random byte
    // inserted, is the fixed body below, or is wrapped in an array; the others are sent as
    // serialized.
    if (chance(10)) return {};
    std::string b = boost::json::serialize(json_object());
    switch (below(10)) {
      case 0:
        // The cut point may equal the size, which leaves the body whole.
        return b.substr(0, below(b.size() + 1));
      case 1:
        b.insert(below(b.size() + 1), 1, static_cast<char>(below(256)));
        return b;
      case 2:
        return "{\"name\":\"a\\u0000b\",\"description\":\"\xff\"}";
      case 3:
        return "[" + b + "]";
      default:
        return b;
    }
  }

  // A path segment, percent-encoded so the request line itself stays well-formed HTTP.
  std::string segment(const std::vector<std::string>& known_ids) {
    // A known id is chosen 40% of the time, so requests also reach real records instead of always
    // missing.
    if (chance(40) && !known_ids.empty()) return pick(known_ids);
    std::string raw = text();
    std::string out;
    static const char* hex = "0123456789ABCDEF";
    for (unsigned char c : raw) {
      // Letters, digits and '-' pass through; every other byte becomes %XX from its high and low
      // nibbles, e.g. a space (0x20) becomes "%20".
      if (std::isalnum(c) || c == '-')
        out += static_cast<char>(c);
      else
        out += std::string("%") + hex[c >> 4] + hex[c & 15];
    }
    // Empty text becomes "x" so the path never contains an empty segment.
    return out.empty() ? "x" : out;
  }

 private:
  std::mt19937 rng_;
};

class FuzzRun : public ::testing::TestWithParam<std::string> {};

TEST_P(FuzzRun, NoRouteAnswersAServerError) {
  // The run gets a service of its own, so what it changes stays out of other tests.
  TestService svc(GetParam());
  auto a = sign_up(svc);
  // The second account supplies a workspace id that account a should not be able to use.
  auto other = sign_up(svc, "Other");
  auto made = [&](const std::string& path, const value& body) {
    auto r = svc.request("POST", path, body, a.auth());
    // A failed creation contributes "none", so ids always has seven entries.
    return r.status < 300 ? std::string(r.json().at("id").as_string()) : std::string("none");
  };
  std::vector<std::string> ids = {a.personal_workspace,
                                  other.personal_workspace,
                                  a.id,
                                  made("/api/projects", value{{"name", "Fuzzed"}}),
                                  made("/api/tags", value{{"name", "fuzzed"}}),
                                  made("/api/time-entries", value{{"startTime", "2024-05-01T08:00:00Z"},
                                                                  {"endTime", "2024-05-01T09:00:00Z"}}),
                                  made("/api/workspaces", value{{"name", "Team"}, {"slug", "team"}})};
  static const std::vector<std::string> query_names = {"from",     "to",        "limit", "offset", "q",
                                                       "memberId", "projectId", "tagId", "token",  "date"};
  const auto& routes = svc.router().routes();
  // Guards against an empty or partly filled router table, which would make the run test little.
  ASSERT_GT(routes.size(), 20u);
  Fuzz fuzz(kSeed);
  std::map<std::string, int> statuses;
  for (int i = 0; i < kRequests; ++i) {
    const auto& route = routes[static_cast<std::size_t>(i) % routes.size()];
    std::string target;
    // Segments starting with ':' are parameters and get fuzzed values; literal segments stay, so
    // each path keeps its route's shape.
    for (const auto& seg : route.segments) target += "/" + (seg.front() == ':' ? fuzz.segment(ids) : seg);
    // Zero to three query parameters: the first is joined with '?', the rest with '&'.
    for (std::size_t q = fuzz.below(4); q > 0; --q)
      target += (target.find('?') == std::string::npos ? "?" : "&") + fuzz.pick(query_names) + "=" +
                fuzz.segment({});
    Headers headers;
    // One request in ten has no headers. Otherwise nine in ten carry a's valid token and the rest
    // a bearer token of random text.
    if (!fuzz.chance(10))
      headers = fuzz.chance(90) ? a.auth() : Headers{{"Authorization", "Bearer " + fuzz.text()}};
    if (fuzz.chance(30))
      headers.emplace_back("X-Workspace-Id", fuzz.chance(50) ? fuzz.pick(ids) : "no-such-space");
    if (fuzz.chance(20))
      headers.emplace_back("X-Time-Zone",
                           fuzz.pick(std::vector<std::string>{"Europe/Prague", "Mars/Olympus", "", "UTC"}));
    // One time in 20, the method is drawn at random and may not match the route.
    std::string method =
        fuzz.chance(5) ? fuzz.pick(std::vector<std::string>{"GET", "PUT", "DELETE", "POST"}) : route.method;
    // GET requests get no body and draw nothing from the generator for one.
    std::string body = method == "GET" ? std::string{} : fuzz.body();
    auto r = svc.request(method, target, body, headers);
    ++statuses[std::to_string(r.status)];
    // 501 is the deliberate answer of sign-in providers that are not configured.
    EXPECT_TRUE(r.status < 500 || r.status == 501)
        << "#" << i << " " << method << " " << target << " " << body.substr(0, 200) << " -> " << r.body;
    // Signing out ends the session the run uses: sign in again and carry on.
    if (route.segments.back() == "logout" && r.status == 200) {
      auto login =
          svc.request("POST", "/api/auth/login", value{{"email", a.email}, {"password", "correct horse"}});
      ASSERT_EQ(login.status, 200);
      // Later a.auth() calls use the new token.
      a.token = std::string(login.json().at("token").as_string());
    }
  }
  // After the run, the service must still report healthy and still accept a's session.
  EXPECT_EQ(svc.request("GET", "/api/health").status, 200);
  EXPECT_EQ(svc.request("GET", "/api/auth/me", "", a.auth()).status, 200) << "the service still answers";
  std::string summary;
  // The summary reads like "200×5 404×12 ", one item per status in ascending order, and is
  // attached to the test result as a property.
  for (const auto& [status, n] : statuses) summary += status + "×" + std::to_string(n) + " ";
  RecordProperty("statuses", summary);
}

INSTANTIATE_TEST_SUITE_P(Backends, FuzzRun, ::testing::ValuesIn(backends()));

}  // namespace
}  // namespace chronavel::testing
