// A change made against an older version of an entry (a change that waited offline) is refused
// with the entry as it is now, instead of overwriting what was changed meanwhile.
#include "core/clock.hpp"
#include "test_support.hpp"

namespace chronavel::testing {
namespace {

using json = boost::json::value;

// Parameterized on the backend name; each test signs up its own account, so entries of other tests
// are never seen.
class EntryVersions : public ::testing::TestWithParam<std::string> {
 protected:
  TestService& svc() { return shared_service(GetParam()); }
};

// Throws if the key is missing or not a string, which fails the test instead of comparing against
// an empty value.
std::string text_of(const json& v, const char* key) {
  return std::string(v.at(key).as_string());
}

TEST_P(EntryVersions, AChangeMadeAgainstAnOlderVersionIsRefusedWithTheCurrentOne) {
  auto& s = svc();
  Account a = sign_up(s);
  auto made = s.request("POST", "/api/time-entries",
                        json{{"description", "first"},
                             {"startTime", "2024-03-04T09:00:00Z"},
                             {"endTime", "2024-03-04T10:00:00Z"}},
                        a.auth());
  ASSERT_EQ(made.status, 201) << made.body;
  // seen is the version the client last knew about.
  std::string id = text_of(made.json(), "id"), seen = text_of(made.json(), "updatedAt");
  std::string path = "/api/time-entries/" + id;

  // Changed elsewhere after the client saw it.
  auto elsewhere = s.request("PUT", path, json{{"description", "theirs"}}, a.auth());
  ASSERT_EQ(elsewhere.status, 200) << elsewhere.body;
  // Without a changed updatedAt, seen would not be stale and the refusals below would test
  // nothing.
  ASSERT_NE(text_of(elsewhere.json(), "updatedAt"), seen);

  struct Case {
    const char* method;
    json body;
  };
  // A stale version must be refused both for an edit and for a delete. The 409 body carries the
  // stored entry under "current", with the other change and its newer updatedAt.
  for (const auto& c : {Case{"PUT", json{{"description", "mine"}, {"expectedUpdatedAt", seen}}},
                        Case{"DELETE", json{{"expectedUpdatedAt", seen}}}}) {
    SCOPED_TRACE(c.method);
    auto r = s.request(c.method, path, c.body, a.auth());
    EXPECT_EQ(r.status, 409) << r.body;
    EXPECT_EQ(r.json().at("statusCode"), 409);
    EXPECT_EQ(text_of(r.json().at("current"), "description"), "theirs");
    EXPECT_EQ(r.json().at("current").at("updatedAt"), elsewhere.json().at("updatedAt"));
  }
  // Assumes the account's only entry is first in the list; the refused changes must have left it
  // untouched.
  auto now = s.request("GET", "/api/time-entries", "", a.auth()).json().at("entries").at(0);
  EXPECT_EQ(text_of(now, "description"), "theirs");

  // Against the current version, and without one, changes apply as always.
  std::string current = text_of(elsewhere.json(), "updatedAt");
  auto mine = s.request("PUT", path, json{{"description", "mine"}, {"expectedUpdatedAt", current}}, a.auth());
  ASSERT_EQ(mine.status, 200) << mine.body;
  EXPECT_EQ(text_of(mine.json(), "description"), "mine");
  // A null expectedUpdatedAt is treated like no version at all, and the change applies
  // unconditionally.
  EXPECT_EQ(
      s.request("PUT", path, json{{"description", "plain"}, {"expectedUpdatedAt", nullptr}}, a.auth()).status,
      200);
  // A value that is not a timestamp is a 400, not a 409.
  EXPECT_EQ(s.request("PUT", path, json{{"expectedUpdatedAt", "yesterday"}}, a.auth()).status, 400);
  // seen is now two versions behind, so the delete is still refused; a delete without a body then
  // succeeds.
  auto gone = s.request("DELETE", path, json{{"expectedUpdatedAt", seen}}, a.auth());
  EXPECT_EQ(gone.status, 409);
  EXPECT_EQ(s.request("DELETE", path, "", a.auth()).status, 200);
}

TEST_P(EntryVersions, AStopDeliveredLateEndsTheEntryWhenItWasMade) {
  auto& s = svc();
  Account a = sign_up(s);
  auto started = s.request("POST", "/api/time-entries/start", json{{"description", "call"}}, a.auth());
  ASSERT_EQ(started.status, 200) << started.body;
  std::string id = text_of(started.json(), "id");
  // The stop was pressed one second after the start and reaches the service only now.
  Millis start_ms = *parse_iso8601(text_of(started.json(), "startTime"));
  // The stop moment is start plus 1000 ms, e.g. a start at 09:00:00.000 gives an end of
  // 09:00:01.000.
  std::string pressed = format_iso8601(start_ms + 1000);
  auto stopped =
      s.request("PUT", "/api/time-entries/" + id,
                json{{"endTime", pressed}, {"expectedUpdatedAt", started.json().at("updatedAt")}}, a.auth());
  ASSERT_EQ(stopped.status, 200) << stopped.body;
  // The stored end is the time the client pressed stop, not the time the request arrived.
  EXPECT_EQ(*parse_iso8601(text_of(stopped.json(), "endTime")), start_ms + 1000);
  EXPECT_TRUE(s.request("GET", "/api/time-entries/current", "", a.auth()).json().is_null());
}

TEST_P(EntryVersions, AStartDeliveredLateStartsAndReplacesAtItsOwnInstantButNeverInTheFuture) {
  auto& s = svc();
  Account a = sign_up(s);
  // Running for an hour; the next start was pressed half an hour ago and arrives only now.
  Millis hour_ago = now_ms() - 3'600'000;
  auto first = s.request("POST", "/api/time-entries",
                         json{{"description", "first"}, {"startTime", format_iso8601(hour_ago)}}, a.auth());
  ASSERT_EQ(first.status, 201) << first.body;
  // 1'800'000 ms is thirty minutes after the first start.
  std::string pressed = format_iso8601(hour_ago + 1'800'000);
  auto second = s.request("POST", "/api/time-entries/start",
                          json{{"description", "second"}, {"startTime", pressed}}, a.auth());
  ASSERT_EQ(second.status, 200) << second.body;
  EXPECT_EQ(text_of(second.json(), "startTime"), pressed);
  auto list = s.request("GET", "/api/time-entries", "", a.auth()).json().at("entries");
  for (const auto& e : list.as_array()) {
    if (e.at("description") == "first") {
      // Only the entry described "first" is checked; it must end exactly when the second one
      // starts.
      EXPECT_EQ(text_of(e, "endTime"), pressed);
    }
  }

  Millis before = now_ms();
  auto ahead =
      s.request("POST", "/api/time-entries/start",
                json{{"description", "ahead"}, {"startTime", format_iso8601(before + 3'600'000)}}, a.auth());
  ASSERT_EQ(ahead.status, 200) << ahead.body;
  // A start one hour ahead must not be stored in the future: it may not be later than the time
  // read after the reply.
  EXPECT_LE(*parse_iso8601(text_of(ahead.json(), "startTime")), now_ms());
}

INSTANTIATE_TEST_SUITE_P(Backends, EntryVersions, ::testing::ValuesIn(backends()));

}  // namespace
}  // namespace chronavel::testing
