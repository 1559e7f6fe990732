// Two service processes' worth of concurrent writes on one PostgreSQL database (two in-process
// services with pools of their own), and a database restart under load.
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <boost/asio.hpp>

#include "core/crypto.hpp"
#include "test_support.hpp"

namespace chronavel::testing {
namespace {

using json = boost::json::value;
namespace fs = std::filesystem;

// Two services on one fresh PostgreSQL database; skipped without a test cluster.
struct TwoServices {
  // a is created first and owns the database; b is built with a's database URL so both services
  // write to that one database.
  std::unique_ptr<TestService> a, b;
  TwoServices() {
    a = std::make_unique<TestService>("postgresql");
    Config c;
    c.database_url = a->database_url();
    b = std::make_unique<TestService>("postgresql", c);
  }
  // Odd indices go to b and even ones to a, e.g. pick(3) is b and pick(4) is a, so consecutive
  // indices alternate services.
  const TestService& pick(int i) const { return i % 2 ? *b : *a; }
};

// A second entry in backends() is taken as the sign that a PostgreSQL test cluster is configured;
// the tests below skip otherwise.
bool have_postgres() {
  return backends().size() > 1;
}

// Runs `threads` copies of f(thread index) at once.
template <class F>
void at_once(int threads, F f) {
  // Every thread increments ready and then yields until all have done so, so the calls to f begin
  // together instead of being staggered by thread creation. f is shared by reference across
  // threads, so it must tolerate concurrent calls; all threads are joined before returning.
  std::vector<std::thread> pool;
  std::atomic<int> ready{0};
  for (int i = 0; i < threads; ++i)
    pool.emplace_back([&, i] {
      ++ready;
      while (ready < threads) std::this_thread::yield();
      f(i);
    });
  for (auto& t : pool) t.join();
}

TEST(Concurrency, OneUsersTimerFromTwoServicesNeverFailsAndKeepsOneRunningEntry) {
  if (!have_postgres()) GTEST_SKIP() << "needs CHRONAVEL_TEST_POSTGRES_URL";
  TwoServices two;
  auto u = sign_up(*two.a);
  // std::map is not safe for concurrent writes, so every update to statuses happens under this
  // mutex.
  std::mutex mutex;
  std::map<int, int> statuses;
  // 12 threads times 15 iterations makes 180 requests. The same index chooses both the service and
  // the operation.
  at_once(12, [&](int t) {
    for (int i = 0; i < 15; ++i) {
      const auto& svc = two.pick(t + i);
      Reply r;
      // For example, t = 5 and i = 2 gives index 7: case 3 (an edit), sent through b.
      switch ((t + i) % 4) {
        case 0:
          r = svc.request("POST", "/api/time-entries/start", json{{"description", "start"}}, u.auth());
          break;
        case 1:
          r = svc.request("POST", "/api/time-entries/stop", "", u.auth());
          break;
        case 2:
          r = svc.request("POST", "/api/time-entries",
                          json{{"startTime", "2024-01-01T10:00:00Z"}, {"endTime", "2024-01-01T11:00:00Z"}},
                          u.auth());
          break;
        default: {
          auto list = svc.request("GET", "/api/time-entries?limit=1", "", u.auth());
          auto entries = list.json().at("entries").as_array();
          // The continue skips the status bookkeeping, so an edit with nothing to edit counts
          // toward no status.
          if (entries.empty()) continue;
          std::string id(entries.at(0).at("id").as_string());
          r = svc.request("PUT", "/api/time-entries/" + id, json{{"description", "edited"}}, u.auth());
        }
      }
      std::lock_guard lock(mutex);
      ++statuses[r.status];
      // Conflicts between the racing operations must come back as client errors; any 5xx fails the
      // test.
      EXPECT_LT(r.status, 500) << r.body;
    }
  });
  // Counts open entries (end_ms NULL) straight from the database. Both services share it, so one
  // count covers the writes of both.
  long long running = two.a->db().read([&](soci::session& s) {
    long long n = 0;
    s << "SELECT COUNT(*) FROM time_entries WHERE user_id = :u AND end_ms IS NULL", soci::into(n),
        soci::use(u.id);
    return n;
  });
  EXPECT_LE(running, 1);
  // More than 60 of the at most 180 recorded requests must have succeeded, so the run cannot pass
  // by refusing nearly everything.
  EXPECT_GT(statuses[200] + statuses[201], 60);
}

TEST(Concurrency, AnEditRacingAStopNeverRestartsTheTimer) {
  if (!have_postgres()) GTEST_SKIP() << "needs CHRONAVEL_TEST_POSTGRES_URL";
  TwoServices two;
  auto u = sign_up(*two.a);
  // Each of the 20 rounds starts a timer through a, then races a stop through a against a rename
  // through b.
  for (int round = 0; round < 20; ++round) {
    auto started = two.a->request("POST", "/api/time-entries/start", json{{"description", "run"}}, u.auth());
    ASSERT_EQ(started.status, 200) << started.body;
    std::string id(started.json().at("id").as_string());
    at_once(2, [&](int t) {
      auto r = t == 0 ? two.a->request("POST", "/api/time-entries/stop", "", u.auth())
                      : two.b->request("PUT", "/api/time-entries/" + id, json{{"description", "renamed"}},
                                       u.auth());
      // Both racing requests must succeed; neither may be refused because of the other.
      EXPECT_EQ(r.status, 200) << r.body;
    });
    auto current = two.b->request("GET", "/api/time-entries/current", "", u.auth());
    // The stop must hold even when the rename commits after it.
    EXPECT_EQ(current.body, "null") << "round " << round << ": the stop was undone";
    auto list = two.a->request("GET", "/api/time-entries?limit=1", "", u.auth()).json();
    // Relies on limit=1 returning the entry started this round, so the rename must also have
    // survived the stop.
    EXPECT_EQ(list.at("entries").at(0).at("description"), "renamed") << "round " << round;
  }
}

TEST(Concurrency, TwoSavesOfDifferentFieldsKeepBoth) {
  if (!have_postgres()) GTEST_SKIP() << "needs CHRONAVEL_TEST_POSTGRES_URL";
  TwoServices two;
  auto u = sign_up(*two.a);
  auto project = two.a->request("POST", "/api/projects", json{{"name", "P"}}, u.auth());
  std::string p(project.json().at("id").as_string());
  auto tag = two.a->request("POST", "/api/tags", json{{"name", "T"}}, u.auth());
  std::string t(tag.json().at("id").as_string());
  for (int round = 0; round < 10; ++round) {
    // The color is "#1234" followed by a two-digit number, e.g. round 0 gives "#123410" and round
    // 9 gives "#123419", so each round writes a new value.
    std::string name = "Name " + std::to_string(round), color = "#1234" + std::to_string(10 + round);
    // A fresh address each round makes the email change a real change that never collides with an
    // existing account.
    std::string email = unique_email("moved");
    // Threads pair up on the same record with different fields: project name/color, tag
    // name/color, workspace name/description, user name/email. pick(i) puts the two halves of each
    // pair on different services.
    at_once(8, [&](int i) {
      const auto& svc = two.pick(i);
      Reply r;
      switch (i) {
        case 0:
          r = svc.request("PUT", "/api/projects/" + p, json{{"name", name}}, u.auth());
          break;
        case 1:
          r = svc.request("PUT", "/api/projects/" + p, json{{"color", color}}, u.auth());
          break;
        case 2:
          r = svc.request("PUT", "/api/tags/" + t, json{{"name", name}}, u.auth());
          break;
        case 3:
          r = svc.request("PUT", "/api/tags/" + t, json{{"color", color}}, u.auth());
          break;
        case 4:
          r = svc.request("PUT", "/api/workspaces/" + u.personal_workspace, json{{"name", name}}, u.auth());
          break;
        case 5:
          r = svc.request("PUT", "/api/workspaces/" + u.personal_workspace, json{{"description", name}},
                          u.auth());
          break;
        case 6:
          r = svc.request("PUT", "/api/auth/me", json{{"name", name}}, u.auth());
          break;
        default:
          // Assumes sign_up gave the account the password "correct horse"; the email change needs
          // the current one.
          r = svc.request("PUT", "/api/auth/me", json{{"email", email}, {"currentPassword", "correct horse"}},
                          u.auth());
          break;
      }
      EXPECT_EQ(r.status, 200) << i << ": " << r.body;
    });
    // Each record must hold both fields written this round, so no save wrote back a stale copy of
    // the field it did not send.
    auto pj = two.b->request("GET", "/api/projects/" + p, "", u.auth()).json();
    EXPECT_EQ(pj.at("name"), name.c_str());
    EXPECT_EQ(pj.at("color"), color.c_str());
    auto tj = two.a->request("GET", "/api/tags/" + t, "", u.auth()).json();
    EXPECT_EQ(tj.at("name"), name.c_str());
    EXPECT_EQ(tj.at("color"), color.c_str());
    auto wj = two.b->request("GET", "/api/workspaces/" + u.personal_workspace, "", u.auth()).json();
    EXPECT_EQ(wj.at("name"), name.c_str());
    EXPECT_EQ(wj.at("description"), name.c_str());
    // The user row is read from the database directly, since the test does not read the stored
    // email through the API.
    auto [stored_name, stored_email] = two.a->db().read([&](soci::session& s) {
      std::string n, e;
      s << "SELECT name, email FROM users WHERE id = :id", soci::into(n), soci::into(e), soci::use(u.id);
      return std::pair{n, e};
    });
    EXPECT_EQ(stored_name, name);
    EXPECT_EQ(stored_email, email);
  }
}

// A PostgreSQL cluster of this test's own, so restarting it disturbs no other test.
class OwnPostgres {
 public:
  OwnPostgres() {
    std::string bin;
    // Takes the installed version whose directory path sorts greatest as a string among those that
    // contain bin/pg_ctl.
    for (const auto& e : fs::directory_iterator("/usr/lib/postgresql"))
      if (fs::exists(e.path() / "bin" / "pg_ctl") && (bin.empty() || e.path().string() > bin))
        bin = e.path().string();
    // With no installation found, ok_ stays false and bin_ stays empty, so the destructor runs no
    // pg_ctl.
    if (bin.empty()) return;
    bin_ = bin + "/bin";
    // Eight characters of a random UUID keep concurrent runs in separate directories.
    dir_ = (fs::temp_directory_path() / ("chronavel-pg-restart-" + crypto::uuid_v4().substr(0, 8))).string();
    fs::create_directories(dir_);
    // PostgreSQL refuses to run as root, so under root every command is run as the postgres user,
    // and that user must own the directory.
    as_ = geteuid() == 0 ? "runuser -u postgres -- " : "";
    if (geteuid() == 0) sh("chown postgres:postgres " + dir_);
    {
      // Binding port 0 lets the OS pick a free loopback port. The acceptor closes at the end of
      // this block so the server can bind that port.
      boost::asio::io_context ioc;
      boost::asio::ip::tcp::acceptor probe(ioc, {boost::asio::ip::make_address("127.0.0.1"), 0});
      port_ = probe.local_endpoint().port();
    }
    // The && means start() runs only after initdb succeeds; ok_ is true only if both do.
    ok_ = sh(as_ + bin_ + "/initdb -D " + dir_ +
             "/data -U postgres --auth=trust --no-sync -E UTF8 >/dev/null") &&
          start();
  }
  ~OwnPostgres() {
    // Immediate mode with output discarded, so this works whether the server is running or not.
    // Removal errors are swallowed through ec.
    if (!bin_.empty()) sh(as_ + bin_ + "/pg_ctl -D " + dir_ + "/data -m immediate stop >/dev/null 2>&1");
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  bool ok() const { return ok_; }
  // No password is needed because initdb set trust authentication.
  std::string url() const { return "postgresql://postgres@127.0.0.1:" + std::to_string(port_) + "/postgres"; }
  // -w waits until shutdown completes, so the database is really down when this returns.
  bool stop() { return sh(as_ + bin_ + "/pg_ctl -D " + dir_ + "/data -m fast -w stop >/dev/null"); }
  // -w waits until the server accepts connections. The same port is used on every start, so url()
  // stays valid across restarts. The socket directory is the cluster's own, away from any system
  // cluster.
  bool start() {
    return sh(as_ + bin_ + "/pg_ctl -D " + dir_ + "/data -l " + dir_ +
              "/server.log -w -o \"-c listen_addresses=127.0.0.1 -p " + std::to_string(port_) +
              " -c unix_socket_directories=" + dir_ + " -c fsync=off\" start >/dev/null");
  }

 private:
  // True only when the shell command exits with status 0.
  static bool sh(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }
  std::string bin_, dir_, as_;
  int port_ = 0;
  bool ok_ = false;
};

TEST(Concurrency, RequestsRecoverAfterTheDatabaseRestarts) {
  if (!have_postgres()) GTEST_SKIP() << "needs PostgreSQL";
  OwnPostgres pg;
  ASSERT_TRUE(pg.ok());
  Config c;
  c.database_url = pg.url();
  TestService svc("postgresql", c);
  auto u = sign_up(svc);
  // This request brings the pool into use before the database is stopped.
  ASSERT_EQ(svc.request("GET", "/api/projects", "", u.auth()).status, 200);

  ASSERT_TRUE(pg.stop());
  // While it is down: a clear 503, quickly, and the health check says so.
  auto started = std::chrono::steady_clock::now();
  auto down = svc.request("GET", "/api/projects", "", u.auth());
  EXPECT_EQ(down.status, 503) << down.body;
  auto health = svc.request("GET", "/api/health");
  EXPECT_EQ(health.status, 503);
  EXPECT_EQ(health.json().at("database"), "unavailable");
  // The failing request and the health check together must finish within 8 seconds, so the service
  // may not hang waiting for the database.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(8));

  ASSERT_TRUE(pg.start());
  // Every pooled connection is broken now; each is opened again on its next use, so every
  // request after the restart succeeds, on every connection of the pool.
  for (int i = 0; i < 12; ++i) {
    auto r = svc.request("POST", "/api/projects", json{{"name", "After " + std::to_string(i)}}, u.auth());
    EXPECT_EQ(r.status, 201) << i << ": " << r.body;
    EXPECT_EQ(svc.request("GET", "/api/projects", "", u.auth()).status, 200) << i;
  }
  // Health reports the database as available again after the restart.
  EXPECT_EQ(svc.request("GET", "/api/health").json().at("database"), "ok");
}

}  // namespace
}  // namespace chronavel::testing
