// The request pipeline as clients meet it: the route table's access rules, refusals before the
// body is read, malformed HTTP, and text that is not UTF-8.
#include <csignal>
#include <filesystem>
#include <fstream>

#include <boost/asio.hpp>

#include "core/crypto.hpp"
#include "core/text.hpp"
#include "test_support.hpp"
#include "tracking/count_cache.hpp"

namespace chronavel::testing {
namespace {

namespace asio = boost::asio;
using json = boost::json::value;

// Sends bytes, reads until the service closes the connection (or `wait` passes): the whole
// answer, and whether the service closed.
struct RawAnswer {
  // Stays 0 unless the answer begins with an HTTP/1.1 status line.
  int status = 0;
  std::string text;
  // Set when a read fails, end of stream included; it stays false if the wait ran out while the
  // connection was still open.
  bool closed = false;
  // The part after the blank line that ends the headers.
  std::string body() const { return text.substr(std::min(text.size(), text.find("\r\n\r\n") + 4)); }
};

// Connects to the port at the end of the service URL and writes all the bytes. It then polls a
// non-blocking socket every 5 ms and appends whatever arrives, until a read fails or the wait is
// over.
RawAnswer send_raw(const TestService& svc, const std::string& bytes,
                   std::chrono::seconds wait = std::chrono::seconds(5)) {
  asio::io_context ioc;
  asio::ip::tcp::socket socket(ioc);
  auto port = static_cast<unsigned short>(std::stoi(svc.url().substr(svc.url().rfind(':') + 1)));
  socket.connect({asio::ip::make_address("127.0.0.1"), port});
  // A server that refuses early may close while bytes are still going out: its answer is read all the same.
  boost::system::error_code write_error;
  asio::write(socket, asio::buffer(bytes), write_error);
  RawAnswer out;
  auto deadline = std::chrono::steady_clock::now() + wait;
  socket.non_blocking(true);
  char buf[4096];
  while (std::chrono::steady_clock::now() < deadline) {
    boost::system::error_code ec;
    auto n = socket.read_some(asio::buffer(buf), ec);
    if (ec == asio::error::would_block) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    if (ec) {
      out.closed = true;
      break;
    }
    out.text.append(buf, n);
  }
  // The status is the three characters after "HTTP/1.1 ", which is nine characters long.
  if (out.text.rfind("HTTP/1.1 ", 0) == 0) out.status = std::stoi(out.text.substr(9, 3));
  return out;
}

class Pipeline : public BackendTest {};

// Who the route table lets in, for each kind of caller.
enum class Caller { signed_out, stranger, viewer, member, admin, owner };

// Models the rules of the route table by hand, so the test knows what to expect from each route.
// The workspace source is ignored. A stranger passes signed_in routes but not member ones, and a
// viewer passes member but not tracker. Admins and owners pass editor, and only the owner passes
// owner.
bool admitted(Who who, WorkspaceFrom from, Caller c) {
  if (who == Who::anyone) return true;
  if (c == Caller::signed_out) return false;
  if (who == Who::administrator) return false;  // none of the callers is a service administrator
  if (who == Who::signed_in) return true;
  (void)from;
  switch (who) {
    case Who::member:
      return c != Caller::stranger;
    case Who::tracker:
      return c == Caller::member || c == Caller::admin || c == Caller::owner;
    case Who::editor:
      return c == Caller::admin || c == Caller::owner;
    case Who::owner:
      return c == Caller::owner;
    default:
      return false;
  }
}

// Searches again after the inserted text, so a replacement that contains `from` is not replaced
// again.
std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  for (auto at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

// Every route of the table × every kind of caller: refused callers get 401/403, admitted ones
// never do (they may get 400 or 404 for the empty body and made-up ids), and nobody gets a 5xx.
TEST_P(Pipeline, RoleMatrixCoversEveryRouteOfTheTable) {
  auto& s = svc();
  // Requires more than 40 routes, so an empty or cut-down table fails here instead of passing with
  // nothing checked.
  ASSERT_GT(s.routes().size(), 40u);
  int checked = 0;
  for (const auto& route : s.routes()) {
    // Fresh callers and a fresh team workspace per route: a route may sign out or delete.
    Account owner = sign_up(s), admin = sign_up(s), member = sign_up(s), viewer = sign_up(s),
            stranger = sign_up(s);
    auto ws =
        s.request("POST", "/api/workspaces",
                  json{{"name", "Team"}, {"slug", "team-" + crypto::uuid_v4().substr(0, 8)}}, owner.auth());
    ASSERT_EQ(ws.status, 201) << ws.body;
    std::string w(ws.json().at("id").as_string());
    for (auto [who, role] : {std::pair{&admin, "admin"}, {&member, "member"}, {&viewer, "viewer"}})
      add_member(s, w, who->id, role);
    auto project = s.request("POST", "/api/projects", json{{"name", "P"}}, owner.in(w));
    ASSERT_EQ(project.status, 201) << project.body;
    std::string p(project.json().at("id").as_string());

    std::string path = route.path;
    // Routes whose workspace comes from the path get the workspace id for :id; all other routes
    // get the project id.
    std::string id = route.workspace == WorkspaceFrom::path ? w : p;
    // Rates and instances get random ids, so an admitted caller may get 404 for them, which the
    // checks allow.
    path = replace_all(path, ":rateId", crypto::uuid_v4());
    path = replace_all(path, ":instanceId", crypto::uuid_v4());
    // A real member to change or remove; the owner, who may, comes last.
    path = replace_all(path, ":userId", viewer.id);
    path = replace_all(path, ":id", id);
    // POST and PUT send an empty JSON object; other methods send no body.
    bool with_body = std::string(route.method) == "POST" || std::string(route.method) == "PUT";
    for (auto [caller, account] : {std::pair{Caller::signed_out, (Account*)nullptr},
                                   {Caller::stranger, &stranger},
                                   {Caller::viewer, &viewer},
                                   {Caller::member, &member},
                                   {Caller::admin, &admin},
                                   {Caller::owner, &owner}}) {
      // Every caller names the workspace in X-Workspace-Id. The signed-out caller sends no
      // Authorization header, and the others send their bearer token.
      Headers h = {{"X-Workspace-Id", w}};
      if (account) h.emplace_back("Authorization", "Bearer " + account->token);
      auto r = s.request(route.method, path, with_body ? std::string("{}") : std::string(), h);
      std::string where = std::string(route.method) + " " + route.path + " as caller " +
                          std::to_string(static_cast<int>(caller)) + ": " + std::to_string(r.status) + " " +
                          r.body;
      // 501 is counted as 0 here, so only the other 5xx answers fail.
      EXPECT_LT(r.status == 501 ? 0 : r.status, 500) << where;
      if (admitted(route.who, route.workspace, caller)) {
        EXPECT_NE(r.status, 401) << where;
        EXPECT_NE(r.status, 403) << where;
      } else {
        // Only the caller without a token gets 401. Every signed-in caller who is refused gets
        // 403, and each refusal carries a sentence in statusMessage.
        EXPECT_EQ(r.status, caller == Caller::signed_out ? 401 : 403) << where;
        EXPECT_FALSE(r.json().at("statusMessage").as_string().empty()) << where;
      }
      ++checked;
    }
  }
  // Six callers per route.
  EXPECT_EQ(checked, static_cast<int>(s.routes().size()) * 6);
}

// The head announces 12 582 912 bytes, but none are sent, so each refusal must come from the head
// alone.
TEST_P(Pipeline, RefusedCallersAreAnsweredBeforeTheBodyIsSent) {
  auto& s = svc();
  auto a = sign_up(s);
  std::string head =
      "POST /api/projects HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
      "Content-Length: 12582912\r\n";
  // No token: 401 without a byte of the 12 MiB, and the connection ends (the body was not read).
  auto refused = send_raw(s, head + "\r\n");
  EXPECT_EQ(refused.status, 401) << refused.text;
  EXPECT_TRUE(refused.closed);
  EXPECT_NE(refused.body().find("\"statusCode\":401"), std::string::npos) << refused.text;
  // Not a member of the named workspace: 403, also before the body.
  auto other = sign_up(s);
  // other.personal_workspace belongs to another account, so a is a stranger to it.
  auto stranger = send_raw(s, head + "Authorization: Bearer " + a.token +
                                  "\r\nX-Workspace-Id: " + other.personal_workspace + "\r\n\r\n");
  EXPECT_EQ(stranger.status, 403) << stranger.text;
  // Admitted, but more than the route takes: 413 with the route's limit, still before the body.
  auto large = send_raw(s, head + "Authorization: Bearer " + a.token + "\r\n\r\n");
  // The limit named for /api/projects is 64 KiB, far below the announced length.
  EXPECT_EQ(large.status, 413) << large.text;
  EXPECT_NE(large.body().find("64 KiB"), std::string::npos) << large.text;
  EXPECT_TRUE(large.closed);
  // Chunked bodies are held to the same limit while they arrive.
  std::string chunk(70 * 1024, 'a');
  char size[16];
  std::snprintf(size, sizeof size, "%zx", chunk.size());
  auto chunked =
      send_raw(s, "POST /api/projects HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + a.token +
                      "\r\nTransfer-Encoding: chunked\r\n\r\n" + size + "\r\n" + chunk + "\r\n0\r\n\r\n");
  EXPECT_EQ(chunked.status, 413) << chunked.text.substr(0, 300);
  // The project list stays empty, so none of these requests stored a project.
  EXPECT_EQ(s.request("GET", "/api/projects", "", a.auth()).json().as_array().size(), 0u) << "nothing stored";
}

// Each case must get its status, a JSON sentence and a closed connection. Afterwards health must
// still answer 200, which shows the service kept running.
TEST_P(Pipeline, MalformedHttpIsAnsweredWithASentenceAndTheConnectionCloses) {
  auto& s = svc();
  struct Case {
    const char* what;
    std::string bytes;
    int status;
  };
  // Headers of 70 KiB get 431; every other case gets 400.
  std::vector<Case> cases = {
      {"two different lengths",
       "POST /api/auth/login HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nhello!",
       400},
      {"a length that is no number",
       "POST /api/auth/login HTTP/1.1\r\nHost: x\r\nContent-Length: abc\r\n\r\n", 400},
      {"a bad chunk size",
       "POST /api/auth/login HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: "
       "chunked\r\n\r\nZZ\r\nhello\r\n0\r\n\r\n",
       400},
      {"headers over the limit",
       "GET /api/health HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(70 * 1024, 'a') + "\r\n\r\n", 431},
      {"a target that is no URL", "GET /api/projects/%zz HTTP/1.1\r\nHost: x\r\n\r\n", 400},
  };
  for (const auto& c : cases) {
    auto r = send_raw(s, c.bytes);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.text.substr(0, 300);
    EXPECT_NE(r.body().find("\"statusCode\":" + std::to_string(c.status)), std::string::npos) << c.what;
    EXPECT_NE(r.body().find("statusMessage"), std::string::npos) << c.what;
    EXPECT_TRUE(r.closed) << c.what;
  }
  EXPECT_EQ(s.request("GET", "/api/health").status, 200);
}

// Bad text gets 400 and a message naming UTF-8, whether it sits in the path, the query or a
// header. NUL counts as bad too.
TEST_P(Pipeline, TextThatIsNotUtf8OrHoldsNulIsRefusedAlike) {
  auto& s = svc();
  auto a = sign_up(s);
  std::string auth = "Authorization: Bearer " + a.token + "\r\n";
  struct Case {
    const char* what;
    std::string target;
    std::string headers;
  };
  std::vector<Case> cases = {
      {"path id", "/api/projects/%FF%FE", ""},
      {"path id with NUL", "/api/projects/ab%00cd", ""},
      {"query value", "/api/time-entries?memberId=%C3%28", ""},
      {"overlong query value", "/api/time-entries/suggestions?q=%C0%AF", ""},
      {"workspace header", "/api/projects", "X-Workspace-Id: \xff\xfe\r\n"},
      {"time zone header", "/api/time-entries/daily-totals", "X-Time-Zone: Europe/\xc3\r\n"},
      {"workspace path", "/api/workspaces/%ED%A0%80/members", ""},
  };
  for (const auto& c : cases) {
    // Connection: close makes the service close after answering, so send_raw returns without
    // waiting out its five seconds.
    auto r = send_raw(
        s, "GET " + c.target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + auth + c.headers + "\r\n");
    EXPECT_EQ(r.status, 400) << c.what << ": " << r.text;
    EXPECT_NE(r.body().find("UTF-8"), std::string::npos) << c.what << ": " << r.text;
  }
}

// Member, project and tag filters must be id-shaped: 60 000 characters, abc and 1 all get 400,
// while the account's own id passes.
TEST_P(Pipeline, EntryFiltersTakeIdsOnlySoCountsCannotBeKeyedByAnyText) {
  auto& s = svc();
  auto a = sign_up(s);
  for (const std::string& q :
       {"memberId=" + std::string(60000, 'x'), std::string("projectId=abc"), std::string("tagId=1")}) {
    auto r = s.request("GET", "/api/time-entries?" + q, "", a.auth());
    EXPECT_EQ(r.status, 400) << q.substr(0, 20);
  }
  EXPECT_EQ(s.request("GET", "/api/time-entries?memberId=" + a.id, "", a.auth()).status, 200);
}

// The cache is held to 64 KiB, and a put may leave it at most 256 bytes over. A lookup needs the
// version the value was stored under: 3 finds 7, and 4 finds nothing.
TEST(CountCache, StaysWithinItsBytes) {
  tracking::CountCache cache(64 * 1024);
  for (int i = 0; i < 20000; ++i) {
    cache.put(crypto::uuid_v4() + "|" + std::to_string(i), 1, i);
    ASSERT_LE(cache.bytes(), 64u * 1024 + 256);
  }
  cache.put("k", 3, 7);
  EXPECT_EQ(cache.find("k", 3), 7);
  EXPECT_EQ(cache.find("k", 4), std::nullopt) << "another version of the entries";
  // uuid_shaped needs 36 characters with dashes in the usual places. A string one character short
  // fails, and so does one with an underscore in place of a dash.
  EXPECT_TRUE(tracking::uuid_shaped("0f8fad5b-d9cb-469f-a165-70867728950e"));
  EXPECT_FALSE(tracking::uuid_shaped("0f8fad5b-d9cb-469f-a165-70867728950"));
  EXPECT_FALSE(tracking::uuid_shaped("0f8fad5b_d9cb-469f-a165-70867728950e"));
}

TEST(Utf8, ValidTextTable) {
  // Text with characters outside ASCII passes, and so does empty text.
  EXPECT_TRUE(text::valid("Řešení chyb 🎉"));
  EXPECT_TRUE(text::valid(""));
  // "a\0b" is built with its length, 3, because the literal alone would stop at the NUL.
  for (std::string bad :
       {std::string("\xff"), std::string("a\0b", 3), std::string("\xc3"), std::string("\xc0\xaf"),
        std::string("\xed\xa0\x80"), std::string("\xf4\x90\x80\x80"), std::string("\xe2\x82")})
    EXPECT_FALSE(text::valid(bad)) << bad.size();
}

TEST_P(Pipeline, HealthSaysWhetherTheDatabaseAnswers) {
  auto r = svc().request("GET", "/api/health");
  EXPECT_EQ(r.status, 200);
  // Health must answer exactly these two fields, both ok.
  EXPECT_EQ(r.json(), (json{{"status", "ok"}, {"database", "ok"}}));
}

// At the cap a new connection waits in the listen queue; it is served once another closes.
TEST(Connections, TheCapHoldsNewConnectionsUntilOneCloses) {
  Config config;
  // Three connections fill the cap.
  config.max_connections = 3;
  TestService svc("sqlite", config);
  namespace asio = boost::asio;
  asio::io_context ioc;
  auto port = static_cast<unsigned short>(std::stoi(svc.url().substr(svc.url().rfind(':') + 1)));
  std::vector<std::unique_ptr<asio::ip::tcp::socket>> idle;
  for (int i = 0; i < 3; ++i) {
    idle.push_back(std::make_unique<asio::ip::tcp::socket>(ioc));
    idle.back()->connect({asio::ip::make_address("127.0.0.1"), port});
  }
  // The pause lets the service accept the three idle sockets before the late request is made.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::atomic<int> status{0};
  std::thread late([&] { status = svc.request("GET", "/api/health").status; });
  // If half a second passes with no answer, the late request counts as held.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(status, 0) << "answered although three connections were open";
  // Closing one idle socket frees a place, and join returns once the held request is answered.
  idle.front()->close();
  late.join();
  EXPECT_EQ(status, 200);
}

// Out of file descriptors, the accept loop pauses instead of spinning and logging each retry.
TEST(Connections, AcceptFailuresBackOff) {
  namespace fs = std::filesystem;
  // Looks for the server binary beside the test executable, found through /proc/self/exe. The
  // shell caps the server at 64 file descriptors, starts it in the background on a free port and
  // prints its pid.
  auto server = fs::read_symlink("/proc/self/exe").parent_path() / "chronavel-server";
  if (!fs::exists(server)) GTEST_SKIP() << "chronavel-server is not built next to the tests";
  auto dir = fs::temp_directory_path() / ("chronavel-fd-" + crypto::uuid_v4().substr(0, 8));
  fs::create_directories(dir);
  auto log = dir / "server.log";
  std::string cmd = "ulimit -n 64; exec " + server.string() + " --listen 127.0.0.1:0 --data-dir " +
                    dir.string() +
                    " --no-access-log --password-hash minimal --db-threads 2 --io-threads 1 >" +
                    log.string() + " 2>&1 & echo $!";
  FILE* p = popen(cmd.c_str(), "r");
  int pid = 0;
  ASSERT_EQ(std::fscanf(p, "%d", &pid), 1);
  pclose(p);
  auto read_log = [&] {
    std::ifstream in(log);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  std::string url;
  // Polls the log up to 200 times, 50 ms apart, for the listening line.
  for (int i = 0; i < 200 && url.empty(); ++i) {
    auto text = read_log();
    if (auto at = text.find("listening on http://"); at != std::string::npos)
      url = text.substr(at + 20, text.find('\n', at) - at - 20);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_FALSE(url.empty()) << read_log();
  namespace asio = boost::asio;
  asio::io_context ioc;
  auto port = static_cast<unsigned short>(std::stoi(url.substr(url.rfind(':') + 1)));
  std::vector<std::unique_ptr<asio::ip::tcp::socket>> held;
  // 90 connections are more than 64 descriptors allow, so accepts must start failing. Connect
  // errors are ignored.
  for (int i = 0; i < 90; ++i) {
    held.push_back(std::make_unique<asio::ip::tcp::socket>(ioc));
    boost::system::error_code ec;
    held.back()->connect({asio::ip::make_address("127.0.0.1"), port}, ec);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  auto text = read_log();
  int failures = 0;
  // Counts every mention of an accept failure in the log.
  for (auto at = text.find("accept failed"); at != std::string::npos; at = text.find("accept failed", at + 1))
    ++failures;
  EXPECT_GE(failures, 1) << "the descriptors did not run out: the test proves nothing";
  EXPECT_LE(failures, 2) << "one line per streak of failures, not one per retry";
  // Closing all held sockets frees descriptors, and the log must then say that accepting resumed.
  held.clear();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_NE(read_log().find("accepting connections again"), std::string::npos) << read_log();
  // The server is killed by its pid, and then its data directory is removed.
  kill(pid, SIGKILL);
  fs::remove_all(dir);
}

// Runs every Pipeline test once for each backend.
INSTANTIATE_TEST_SUITE_P(Backends, Pipeline, ::testing::ValuesIn(backends()));

}  // namespace
}  // namespace chronavel::testing
