// What one caller or a careless operator can take from everyone: bodies held in memory, the
// size of an import, start-up work, the key and files on disk, and filters that name strangers.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <boost/asio.hpp>
#include <boost/beast.hpp>
#include <boost/url/encode.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>

#include "core/crypto.hpp"
#include "db/database.hpp"
#include "reports/pdf_renderer.hpp"
#include "test_support.hpp"

namespace chronavel::testing {
namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;
using boost::json::array;
using boost::json::object;
using boost::json::value;

value finished(const std::string& description, object extra = {}) {
  object o{{"description", description},
           {"startTime", "2024-05-01T08:00:00Z"},
           {"endTime", "2024-05-01T09:00:00Z"}};
  for (const auto& [k, v] : extra) o[k] = v;
  return o;
}

std::vector<std::string> suggestions(const TestService& svc, const Account& a, const std::string& q) {
  auto r = svc.request(
      "GET", "/api/time-entries/suggestions?q=" + boost::urls::encode(q, boost::urls::unreserved_chars), "",
      a.auth());
  EXPECT_EQ(r.status, 200) << r.body;
  std::vector<std::string> out;
  if (r.status != 200) return out;
  auto list = r.json();
  for (const auto& s : list.as_array()) out.emplace_back(s.at("description").as_string());
  return out;
}

long long unfolded(db::Database& db) {
  return db.read([](soci::session& s) {
    long long n = 0;
    s << "SELECT COUNT(*) FROM time_entries WHERE description_folded IS NULL", soci::into(n);
    return n;
  });
}

class LimitsApi : public BackendTest {};

// Imported descriptions get their search copy as they are written, like every other entry's.
TEST_P(LimitsApi, ImportedEntriesAreFoundBySuggestions) {
  auto a = sign_up(svc());
  auto r = svc().request(
      "POST", "/api/time-entries/import",
      value{{"entries", array{finished("Übersetzung Straße"), finished("ΣΊΣΥΦΟΣ review")}}}, a.auth());
  ASSERT_EQ(r.status, 200) << r.body;
  using V = std::vector<std::string>;
  EXPECT_EQ(suggestions(svc(), a, "übersetzung strasse"), V{"Übersetzung Straße"});
  EXPECT_EQ(suggestions(svc(), a, "σίσυφος"), V{"ΣΊΣΥΦΟΣ review"});
  auto rows = svc().db().read([&](soci::session& s) {
    long long n = 0;
    s << "SELECT COUNT(*) FROM time_entries WHERE user_id = :u AND description_folded IS NULL", soci::into(n),
        soci::use(a.id);
    return n;
  });
  EXPECT_EQ(rows, 0);
}

// One import creates at most 1 000 projects and 1 000 tags; more is refused whole, with a sentence.
TEST_P(LimitsApi, AnImportCreatesAThousandNewNamesAtMost) {
  struct Case {
    const char* name;
    int projects, tags;
    int status;
  };
  for (const auto& c : {Case{"1 001 tags", 0, 1001, 400}, Case{"1 001 projects", 1001, 0, 400},
                        Case{"1 000 of each", 1000, 1000, 200}}) {
    SCOPED_TRACE(c.name);
    auto a = sign_up(svc());
    array entries;
    array tag_names;
    for (int i = 0; i < c.tags; ++i) tag_names.push_back(value("tag " + std::to_string(i)));
    entries.push_back(finished("tags", {{"tagNames", tag_names}}));
    for (int i = 0; i < c.projects; ++i)
      entries.push_back(finished("p", {{"projectName", "project " + std::to_string(i)}}));
    auto r = svc().request("POST", "/api/time-entries/import", value{{"entries", entries}}, a.auth());
    ASSERT_EQ(r.status, c.status) << r.body;
    auto counts = svc().db().read([&](soci::session& s) {
      long long p = 0, t = 0, e = 0;
      s << "SELECT COUNT(*) FROM projects WHERE workspace_id = :w", soci::into(p),
          soci::use(a.personal_workspace);
      s << "SELECT COUNT(*) FROM tags WHERE workspace_id = :w", soci::into(t),
          soci::use(a.personal_workspace);
      s << "SELECT COUNT(*) FROM time_entries WHERE workspace_id = :w", soci::into(e),
          soci::use(a.personal_workspace);
      return std::tuple{p, t, e};
    });
    if (c.status == 400) {
      EXPECT_NE(r.body.find("one import creates 1000 at most"), std::string::npos) << r.body;
      EXPECT_EQ(counts, std::tuple(0LL, 0LL, 0LL)) << "nothing of a refused import is kept";
    } else {
      EXPECT_EQ(counts, std::tuple(1000LL, 1000LL, 1001LL));
    }
  }
}

// Rows stored without a search copy (by older versions) do not hold up the start: the service
// is built and listening before they are folded, and they are folded shortly after.
TEST_P(LimitsApi, StartUpDoesNotWaitForFoldingOlderRows) {
  TestService first(GetParam());
  auto a = sign_up(first);
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(
        first.request("POST", "/api/time-entries", finished("Účetnictví " + std::to_string(i)), a.auth())
            .status,
        201);
  first.db().write([](soci::session& s) { s << "UPDATE time_entries SET description_folded = NULL"; });

  Config config;
  config.database_url = first.database_url();
  config.data_dir = (fs::path(first.data_dir()) / "second").string();
  config.listen_port = 0;
  config.password_hash = "minimal";
  config.access_log = false;
  config.io_threads = 1;
  Application second(config);
  EXPECT_EQ(unfolded(second.database()), 3) << "the start folded before listening";
  second.listen();
  std::thread runner([&] { second.run(false); });
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (unfolded(second.database()) > 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  second.stop();
  runner.join();
  EXPECT_EQ(unfolded(first.db()), 0);
  EXPECT_EQ(suggestions(first, a, "účet").size(), 3u);
}

// A memberId that names nobody of the workspace is a 400 on every route that filters by it.
TEST_P(LimitsApi, AStrangerAsMemberIdIsRefusedEverywhere) {
  auto a = sign_up(svc());
  auto stranger = sign_up(svc());
  const std::string range = "from=2024-05-01T00:00:00.000Z&to=2024-05-31T00:00:00.000Z";
  for (std::string target :
       {"/api/time-entries?", "/api/time-entries/daily-totals?", "/api/scheduled-entries?",
        "/api/reports/detailed?", "/api/reports/summary?", "/api/reports/calendar?year=2024&month=5&"}) {
    auto r = svc().request("GET", target + range + "&memberId=" + stranger.id, "", a.auth());
    EXPECT_EQ(r.status, 400) << target << ": " << r.body;
    auto own = svc().request("GET", target + range + "&memberId=" + a.id, "", a.auth());
    EXPECT_EQ(own.status, 200) << target << ": " << own.body;
  }
}

// Planned blocks take the instants time entries take: 1970 to 2200.
TEST_P(LimitsApi, PlannedEntriesTakeTheYearsTimeEntriesTake) {
  auto a = sign_up(svc());
  struct Case {
    const char* start;
    const char* end;
    int status;
  };
  for (const auto& c : {Case{"0000-01-01T09:00:00Z", "0000-01-01T10:00:00Z", 400},
                        Case{"9999-01-01T09:00:00Z", "9999-01-01T10:00:00Z", 400},
                        Case{"1969-12-31T09:00:00Z", "1969-12-31T10:00:00Z", 400},
                        Case{"2199-12-31T09:00:00Z", "2200-01-02T10:00:00Z", 400},
                        Case{"2199-12-31T09:00:00Z", "2199-12-31T10:00:00Z", 201}}) {
    value body{{"description", "Plan"}, {"startTime", c.start}, {"endTime", c.end}};
    EXPECT_EQ(svc().request("POST", "/api/scheduled-entries", body, a.auth()).status, c.status) << body;
    EXPECT_EQ(svc().request("POST", "/api/time-entries", body, a.auth()).status, c.status) << body;
    EXPECT_EQ(
        svc().request("POST", "/api/time-entries/import", value{{"entries", array{body}}}, a.auth()).status,
        c.status == 201 ? 200 : 400)
        << body;
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, LimitsApi, ::testing::ValuesIn(backends()));

// A connection that has sent the head of an import and part of its body, and waits.
struct SlowUpload {
  asio::io_context ioc;
  asio::ip::tcp::socket socket{ioc};
  std::string body;

  SlowUpload(const TestService& svc, const Account& a, std::size_t length) {
    auto port = static_cast<unsigned short>(std::stoi(svc.url().substr(svc.url().rfind(':') + 1)));
    socket.connect({asio::ip::make_address("127.0.0.1"), port});
    std::string head =
        "POST /api/time-entries/import HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + a.token +
        "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
    body = "{\"entries\": [], \"padding\": \"" + std::string(length - 32, 'x') + "\"}";
    body.resize(length, ' ');
    asio::write(socket, asio::buffer(head + body.substr(0, 1024)));
  }
  void finish() { asio::write(socket, asio::buffer(body.substr(1024))); }
  Reply answer() {
    boost::beast::flat_buffer buffer;
    boost::beast::http::response<boost::beast::http::string_body> res;
    boost::beast::http::read(socket, buffer, res);
    Reply r;
    r.status = res.result_int();
    r.body = res.body();
    r.headers["retry-after"] = std::string(res[boost::beast::http::field::retry_after]);
    return r;
  }
};

double body_bytes(const TestService& svc) {
  auto text = svc.request("GET", "/metrics").body;
  auto at = text.find("\nchronavel_http_body_bytes ");
  if (at == std::string::npos) return -1;
  return std::stod(text.substr(at + std::string("\nchronavel_http_body_bytes ").size()));
}

// Bodies being read are counted against one bound across all connections: beyond it a request
// is answered 503 with Retry-After before any of its body is read, and the count goes back down
// as requests are answered.
TEST(BodyMemory, BodiesBeyondTheBoundAreRefusedBeforeTheyAreRead) {
  constexpr std::size_t kMiB = 1024 * 1024;
  Config config;
  config.max_body_memory = 4 * kMiB;
  config.metrics = true;
  TestService svc("sqlite", config);
  auto a = sign_up(svc);
  auto wait_for = [&](double bytes) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (body_bytes(svc) != bytes && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return body_bytes(svc);
  };

  std::vector<std::unique_ptr<SlowUpload>> held;
  for (int i = 1; i <= 4; ++i) {
    held.push_back(std::make_unique<SlowUpload>(svc, a, kMiB));
    ASSERT_EQ(wait_for(static_cast<double>(i * kMiB)), static_cast<double>(i * kMiB)) << "upload " << i;
  }
  // The bound is taken: the next ones are answered at once, whatever they would send.
  for (std::size_t length : {kMiB, kMiB / 2, 5 * kMiB}) {
    SlowUpload extra(svc, a, length);
    auto r = extra.answer();
    EXPECT_EQ(r.status, 503) << length << ": " << r.body;
    EXPECT_EQ(r.headers["retry-after"], "5");
    EXPECT_EQ(body_bytes(svc), static_cast<double>(4 * kMiB));
  }
  for (auto& upload : held) {
    upload->finish();
    auto r = upload->answer();
    EXPECT_EQ(r.status, 400) << r.body;  // an empty import, read and answered as usual
  }
  EXPECT_EQ(wait_for(0), 0);
  SlowUpload after(svc, a, kMiB);
  after.finish();
  EXPECT_EQ(after.answer().status, 400) << "room again once the others were answered";
}

// A key file that is not a key stops the start with a sentence naming it; a missing one is made.
TEST(SecretKey, AnUnusableKeyFileStopsTheStart) {
  auto dir = fs::temp_directory_path() / ("chronavel-key-" + crypto::uuid_v4());
  fs::create_directories(dir);
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    const char* says;
  };
  auto bytes = [](std::size_t n) {
    return [n](const fs::path& p) { std::ofstream(p, std::ios::binary) << std::string(n, 'k'); };
  };
  for (const auto& c :
       {Case{"16 bytes", bytes(16), "must hold exactly 32 bytes, it holds 16"},
        Case{"empty", bytes(0), "must hold exactly 32 bytes, it holds 0"},
        Case{"33 bytes", bytes(33), "must hold exactly 32 bytes, it holds 33"},
        Case{"a folder", [](const fs::path& p) { fs::create_directories(p); }, "is not a file"}}) {
    SCOPED_TRACE(c.name);
    auto key = dir / (std::string(c.name) + ".key");
    c.make(key);
    Config config;
    config.data_dir = dir.string();
    config.secret_key_file = key.string();
    try {
      Application app(config);
      ADD_FAILURE() << "started with an unusable key";
    } catch (const std::runtime_error& e) {
      std::string what = e.what();
      EXPECT_NE(what.find(key.string()), std::string::npos) << what;
      EXPECT_NE(what.find(c.says), std::string::npos) << what;
      EXPECT_EQ(what.find('\n'), std::string::npos);
    }
  }
  Config config;
  config.data_dir = dir.string();
  { Application app(config); }
  auto made = dir / "secret.key";
  ASSERT_TRUE(fs::exists(made));
  EXPECT_EQ(fs::file_size(made), 32u);
  EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  fs::remove_all(dir);
}

// The database and the outbox hold everyone's data and live links: the service's user's alone,
// even under a umask that would let everybody read them.
TEST(FileModes, TheDatabaseAndTheOutboxAreTheServicesAlone) {
  auto old_mask = ::umask(0);
  {
    TestService svc("sqlite");
    auto a = sign_up(svc);
    ASSERT_EQ(svc.request("POST", "/api/auth/forgot-password", value{{"email", a.email}}).status, 200);
    svc.wait_for_mail();
    auto mode = [](const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; };
    auto owner_rw = fs::perms::owner_read | fs::perms::owner_write;
    auto db = fs::path(svc.data_dir()) / "chronavel.db";
    for (const auto& file : {db, fs::path(db.string() + "-wal"), fs::path(db.string() + "-shm")}) {
      ASSERT_TRUE(fs::exists(file)) << file;
      EXPECT_EQ(mode(file), owner_rw) << file;
    }
    auto outbox = fs::path(svc.data_dir()) / "outbox";
    EXPECT_EQ(mode(outbox), fs::perms::owner_all);
    for (const auto& mail : fs::directory_iterator(outbox))
      EXPECT_EQ(mode(mail.path()), owner_rw) << mail.path();
  }
  ::umask(old_mask);
}

// Invitation links are looked up a limited number of times per client; reset mail to one
// address is limited however many clients ask for it.
TEST(Throttles, InvitationLookupsPerClientAndResetMailPerAddress) {
  Config config;
  config.auth_rate_limit = 4;
  config.trusted_proxies = {"127.0.0.1/32"};
  TestService svc("sqlite", config);
  auto from = [](const std::string& client) { return Headers{{"X-Forwarded-For", client}}; };
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(svc.request("GET", "/api/invitations/" + crypto::random_token(), "", from("10.0.0.1")).status,
              404);
  EXPECT_EQ(svc.request("GET", "/api/invitations/" + crypto::random_token(), "", from("10.0.0.1")).status,
            429);
  EXPECT_EQ(svc.request("GET", "/api/invitations/" + crypto::random_token(), "", from("10.0.0.2")).status,
            404)
      << "another client is not held up";

  auto target = unique_email("target");
  std::vector<int> statuses;
  for (int client = 1; client <= 3; ++client)
    statuses.push_back(svc.request("POST", "/api/auth/forgot-password", value{{"email", target}},
                                   from("10.0.1." + std::to_string(client)))
                           .status);
  EXPECT_EQ(statuses, (std::vector<int>{200, 200, 429}))
      << "two mails an hour to one address with a limit of 4";
  EXPECT_EQ(svc.request("POST", "/api/auth/forgot-password", value{{"email", unique_email("other")}},
                        from("10.0.1.9"))
                .status,
            200);
}

TEST(DatabaseUrl, TheLogShowsAPlainEllipsisForUserAndPassword) {
  struct Case {
    const char* url;
    const char* shown;
  };
  for (const auto& c : {Case{"postgresql://chronavel:secret@db.example:5432/chronavel",
                             "postgresql://…@db.example:5432/chronavel"},
                        Case{"postgresql://only-user@127.0.0.1/x", "postgresql://…@127.0.0.1/x"},
                        Case{"postgresql://127.0.0.1:5433/x?sslmode=require",
                             "postgresql://127.0.0.1:5433/x?sslmode=require"}})
    EXPECT_EQ(db::redact_database_url(c.url), c.shown);
}

TEST(PdfBrowser, RunsWithItsSandboxUnlessTheServiceIsRoot) {
  auto has_no_sandbox = [](const std::vector<std::string>& flags) {
    return std::find(flags.begin(), flags.end(), "--no-sandbox") != flags.end();
  };
  EXPECT_FALSE(has_no_sandbox(reports::browser_flags(false)));
  EXPECT_TRUE(has_no_sandbox(reports::browser_flags(true)));
}

}  // namespace
}  // namespace chronavel::testing
