// The bell's notifications over real HTTP on both databases: each person sees their own, newest
// first, with the count of unread ones, and marks them read one by one or all at once.
#include "core/clock.hpp"
#include "notifications/store.hpp"
#include "test_support.hpp"

namespace chronavel::testing {
namespace {

using json = boost::json::value;

// add writes a notification straight into the store inside a write transaction, addressed to the
// person's personal workspace with kind budget and link /projects, at the given time in
// milliseconds, and returns its id; inbox reads the list over HTTP and expects 200.
class Notifications : public BackendTest {
 protected:
  std::string add(const Account& to, const std::string& text, Millis at) {
    return svc().db().write([&](soci::session& s) {
      return notifications::add(s, {to.id, to.personal_workspace, "budget", text, "/projects"}, at);
    });
  }
  json inbox(const Account& who) {
    auto r = svc().request("GET", "/api/notifications", "", who.auth());
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json();
  }
};

TEST_P(Notifications, ListNewestFirstWithTheUnreadCountAndMarkThemRead) {
  auto ann = sign_up(svc()), bob = sign_up(svc());
  // The times 1000 and 2000 set the order; bob's notification at 3000 is newer than both yet must
  // not reach ann's list, whose unread count is therefore 2.
  auto older = add(ann, "Site has used 50% of its 2h budget", 1'000);
  auto newer = add(ann, "Site has used 80% of its 2h budget", 2'000);
  add(bob, "Other has used 50% of its 1h budget", 3'000);

  auto box = inbox(ann);
  EXPECT_EQ(box.at("unread"), 2);
  const auto& items = box.at("items").as_array();
  ASSERT_EQ(items.size(), 2u);
  // Newest first: the one added at 2000 leads.
  EXPECT_EQ(items[0].at("id"), newer.c_str());
  EXPECT_EQ(items[0].at("text"), "Site has used 80% of its 2h budget");
  EXPECT_EQ(items[0].at("kind"), "budget");
  EXPECT_EQ(items[0].at("link"), "/projects");
  EXPECT_EQ(items[0].at("workspaceId"), ann.personal_workspace.c_str());
  EXPECT_TRUE(items[0].at("readAt").is_null());
  EXPECT_EQ(items[1].at("id"), older.c_str());

  // Nobody marks another person's notification.
  auto foreign = svc().request("POST", "/api/notifications/" + older + "/read", "", bob.auth());
  // Someone else's notification answers 404, as if it did not exist, and ann's count is untouched.
  EXPECT_EQ(foreign.status, 404) << foreign.body;
  EXPECT_EQ(inbox(ann).at("unread"), 2);

  auto one = svc().request("POST", "/api/notifications/" + older + "/read", "", ann.auth());
  ASSERT_EQ(one.status, 200) << one.body;
  // Marking one read answers with the new unread count.
  EXPECT_EQ(one.json().at("unread"), 1);
  box = inbox(ann);
  // The older notification sits at index 1, so only it has a readAt.
  EXPECT_FALSE(box.at("items").as_array()[1].at("readAt").is_null());
  EXPECT_TRUE(box.at("items").as_array()[0].at("readAt").is_null());

  auto all = svc().request("POST", "/api/notifications/read-all", "", ann.auth());
  ASSERT_EQ(all.status, 200) << all.body;
  EXPECT_EQ(inbox(ann).at("unread"), 0);
  // read-all touched only ann's notifications.
  EXPECT_EQ(inbox(bob).at("unread"), 1);

  // Without credentials the list answers 401.
  EXPECT_EQ(svc().request("GET", "/api/notifications").status, 401);
}

INSTANTIATE_TEST_SUITE_P(Backends, Notifications, ::testing::ValuesIn(backends()));

}  // namespace
}  // namespace chronavel::testing
