/*
 * Tests StoreService, a key-value JSON store kept in files inside one data folder and reached per
 * window through numeric handles. load returns the handle inside an Outcome, and get, set, has,
 * remove and length act through it. Changes reach disk only when a task queued on the scheduler
 * runs. ManualScheduler keeps those tasks until run_all, so each test chooses exactly when saving
 * happens, and TempDir gives each test its own folder.
 */
#include "core/store_service.hpp"

#include "fakes.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <fstream>
#include <iterator>

namespace chronavel::shell {
namespace {

// Reads the whole file as text; a file that cannot be opened gives an empty string.
std::string read(const std::filesystem::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// load reports the handle as a JSON integer; as_int64 throws if the outcome holds anything else.
std::int64_t rid_of(const Outcome& out) {
  return out.json().as_int64();
}

class StoreServiceTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  testing::ManualScheduler scheduler;
  std::filesystem::path data = dir.path() / "app.chronavel.desktop";
};

// A truncated file, a folder in the file's place and a file never written all load as an empty
// store instead of failing, and get reports exists false with a null value.
TEST_F(StoreServiceTest, MissingAndUnreadableFilesReadAsEmpty) {
  std::filesystem::create_directories(data);
  std::ofstream(data / "settings.json") << "{\"widgetEnabled\": fal";  // cut short
  std::filesystem::create_directories(data / "auth.json");             // not a file at all
  StoreService stores(data, scheduler);
  for (auto name : {"settings.json", "auth.json", "never-written.json"}) {
    auto rid = rid_of(stores.load("main", name));
    EXPECT_EQ(stores.length("main", rid).json(), 0) << name;
    EXPECT_EQ(boost::json::serialize(stores.get("main", rid, "token").json()),
              R"({"exists":false,"value":null})");
  }
}

TEST_F(StoreServiceTest, ChangesAreSavedShortlyAfterAndReadBackByTheNextProcess) {
  {
    StoreService stores(data, scheduler);
    auto rid = rid_of(stores.load("main", "auth.json"));
    stores.set("main", rid, "token", "t-123");
    // set alone writes nothing; the file appears only once the queued task runs.
    EXPECT_FALSE(std::filesystem::exists(data / "auth.json"));
    scheduler.run_all();
    EXPECT_EQ(boost::json::parse(read(data / "auth.json")), boost::json::parse(R"({"token":"t-123"})"));
    // Only the owner may read or write the saved file; any group or other permission bit fails the
    // check.
    auto perms = std::filesystem::status(data / "auth.json").permissions();
    EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
              std::filesystem::perms::none);
    stores.set("main", rid, "token", "t-456");  // pending when the process ends
  }
  // The first service was destroyed without run_all, so t-456 can only reach the file through that
  // service writing its pending change on destruction.
  StoreService next(data, scheduler);
  auto rid = rid_of(next.load("main", "auth.json"));
  EXPECT_EQ(next.get("main", rid, "token").json().at("value"), "t-456");
}

// Each window gets its own handle, but both see one in-memory copy of the file, so a set through
// either is visible through the other.
TEST_F(StoreServiceTest, BothWindowsShareOneCopy) {
  StoreService stores(data, scheduler);
  auto main_rid = rid_of(stores.load("main", "settings.json"));
  auto widget_rid = rid_of(stores.load("widget", "settings.json"));
  EXPECT_EQ(rid_of(stores.load("main", "settings.json")), main_rid);  // no handle piles up per access
  EXPECT_NE(widget_rid, main_rid);
  stores.set("main", main_rid, "widgetEnabled", false);
  stores.set("widget", widget_rid, "position", boost::json::parse(R"({"x":20,"y":20})"));
  EXPECT_EQ(stores.get("widget", widget_rid, "widgetEnabled").json().at("value"), false);
  // length counts keys: 2 shows that both windows' sets landed in the same map, and one write then
  // holds both.
  EXPECT_EQ(stores.length("main", main_rid).json(), 2);
  scheduler.run_all();
  EXPECT_EQ(boost::json::parse(read(data / "settings.json")),
            boost::json::parse(R"({"widgetEnabled":false,"position":{"x":20,"y":20}})"));
  // Closing one handle leaves the other working.
  stores.close("widget", widget_rid);
  // A closed handle fails for its window while the other window's handle on the same file keeps
  // working.
  EXPECT_FALSE(stores.get("widget", widget_rid, "widgetEnabled").ok());
  EXPECT_TRUE(stores.get("main", main_rid, "widgetEnabled").ok());
}

TEST_F(StoreServiceTest, DeleteRemovesTheKeyFromTheFile) {
  StoreService stores(data, scheduler);
  auto rid = rid_of(stores.load("main", "auth.json"));
  stores.set("main", rid, "token", "secret");
  scheduler.run_all();
  // remove reports whether the key was present, so the second call gives false.
  EXPECT_EQ(stores.remove("main", rid, "token").json(), true);
  EXPECT_EQ(stores.remove("main", rid, "token").json(), false);
  scheduler.run_all();
  // After the next save the file holds an empty object rather than keeping the deleted key.
  EXPECT_EQ(read(data / "auth.json"), "{}");
  EXPECT_EQ(stores.has("main", rid, "token").json(), false);
}

// Names that climb out, are absolute, contain a separator, are empty or look like a drive path are
// all refused by load.
TEST_F(StoreServiceTest, OnlyPlainFileNames) {
  StoreService stores(data, scheduler);
  for (auto name : {"../auth.json", "/etc/passwd", "a/b.json", "..", "", "c:\\x.json"}) {
    EXPECT_FALSE(stores.load("main", name).ok()) << name;
  }
}

// save writes immediately. On failure it names the file in its message, keeps the value in memory
// and leaves no .tmp file behind.
TEST_F(StoreServiceTest, AFailedWriteIsReportedAndNothingIsLost) {
  std::filesystem::create_directories(data / "blocked.json");  // the file's place is taken by a folder
  StoreService stores(data, scheduler);
  auto rid = rid_of(stores.load("main", "blocked.json"));
  stores.set("main", rid, "token", "keep-me");
  Outcome saved = stores.save("main", rid);
  EXPECT_FALSE(saved.ok());
  EXPECT_NE(saved.message().find("blocked.json"), std::string::npos);
  EXPECT_EQ(stores.get("main", rid, "token").json().at("value"), "keep-me");
  EXPECT_FALSE(std::filesystem::exists(data / "blocked.json.tmp"));
}

// Writes go through name.tmp, so a folder with that name makes every background save fail.
TEST_F(StoreServiceTest, AFailedBackgroundSaveStaysPendingAndIsTriedAgain) {
  StoreService stores(data, scheduler);
  auto rid = rid_of(stores.load("main", "settings.json"));
  // The temporary file's name taken by a folder: the write fails, also for root.
  std::filesystem::create_directories(data / "settings.json.tmp");
  stores.set("main", rid, "widgetEnabled", false);
  scheduler.run_all();
  EXPECT_FALSE(std::filesystem::exists(data / "settings.json"));
  // One task after run_all means the failed save queued exactly one new attempt rather than
  // dropping the change.
  ASSERT_EQ(scheduler.tasks.size(), 1U) << "no retry was planned";
  scheduler.run_all();  // still failing: planned once more
  ASSERT_EQ(scheduler.tasks.size(), 1U);
  // flush must return a non-empty result while the write still fails.
  EXPECT_FALSE(stores.flush().empty()) << "the failure at exit is not reported";

  std::filesystem::remove(data / "settings.json.tmp");
  scheduler.run_all();
  EXPECT_EQ(boost::json::parse(read(data / "settings.json")),
            boost::json::parse(R"({"widgetEnabled":false})"));
  // Once the folder is gone the retry writes the file and queues nothing further.
  EXPECT_TRUE(scheduler.tasks.empty());
}

// An explicit save that fails leaves the change pending, so the task queued by set writes t-2 once
// the folder is removed.
TEST_F(StoreServiceTest, AFailedExplicitSaveIsReportedAndStillWrittenLater) {
  StoreService stores(data, scheduler);
  auto rid = rid_of(stores.load("main", "auth.json"));
  stores.set("main", rid, "token", "t-1");
  scheduler.run_all();
  std::filesystem::create_directories(data / "auth.json.tmp");
  stores.set("main", rid, "token", "t-2");
  EXPECT_FALSE(stores.save("main", rid).ok());
  std::filesystem::remove(data / "auth.json.tmp");
  scheduler.run_all();
  EXPECT_EQ(boost::json::parse(read(data / "auth.json")), boost::json::parse(R"({"token":"t-2"})"));
}

}  // namespace
}  // namespace chronavel::shell
