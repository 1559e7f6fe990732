// Webhooks over real HTTP on both databases: receivers written here check what arrives the way
// a receiver elsewhere would (the signature by its published recipe), misbehave on demand, and
// one run of the service is killed between the commit and the delivery.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sodium.h>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "test_support.hpp"

namespace chronavel::testing {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using boost::json::value;
using namespace std::chrono_literals;

// What a receiver was sent, and what it answered (0: nothing, the connection was dropped).
struct Received {
  // Keys are stored lower-cased by answer(), so every lookup through header() must use a
  // lower-case name. A header sent twice keeps only its last value, because each assignment
  // overwrites the earlier one.
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
  // Stays 0 until answer() has written a response. A request held by hold_first and then dropped
  // keeps 0 for good.
  int answered = 0;
  // An absent header yields an empty string rather than throwing, so a comparison against an
  // expected value simply fails.
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? "" : it->second;
  }
};

// A webhook receiver on 127.0.0.1. It answers 500 to the first `failures` requests (all of them
// when negative) and 200 to the rest; with `hold_first` it keeps the first request unanswered
// until released, then drops it.
class Receiver {
 public:
  // Members initialise in declaration order, so ioc_ exists before acceptor_ binds. Port 0 lets
  // the OS pick a free port, which url() reads back. The acceptor already listens before the
  // serving thread starts.
  explicit Receiver(int failures = 0, bool hold_first = false)
      : failures_(failures),
        hold_first_(hold_first),
        acceptor_(ioc_, {asio::ip::make_address("127.0.0.1"), 0}) {
    // serve() blocks in accept() on this thread and hands each connection to its own worker.
    thread_ = std::thread([this] { serve(); });
  }
  // release() comes first so that a held worker wakes and returns. Setting stop_ and then
  // connecting a throwaway socket unblocks the pending accept(), which sees stop_ and leaves the
  // loop. thread_ is joined before workers_ so that the vector no longer grows while it is
  // iterated.
  ~Receiver() {
    release();
    stop_ = true;
    boost::system::error_code ec;
    asio::ip::tcp::socket poke(ioc_);
    poke.connect(acceptor_.local_endpoint(), ec);
    thread_.join();
    for (auto& t : workers_) t.join();
  }
  std::string url(const std::string& path = "/hook") const {
    return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + path;
  }
  // Returns a copy taken under the lock, so callers can inspect it while workers keep appending.
  std::vector<Received> received() {
    std::lock_guard lock(mutex_);
    return received_;
  }
  // Waits (a while at most) until `pred` holds for what was received.
  template <class Pred>
  bool wait_until(Pred pred, std::chrono::milliseconds at_most = 30s) {
    // The predicate is re-checked on each notify_all from answer(): once on arrival and once after
    // the reply. It returns false on timeout. The predicate runs with mutex_ held, so it must use
    // its argument and never call received(), which would lock mutex_ again.
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, at_most, [&] { return pred(received_); });
  }
  // released_ is set under the lock and notified afterwards. A held worker's wait predicate then
  // sees true, and any wait_until callers are woken as well.
  void release() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
  }
  // The value is read once per request, after that request is recorded. It therefore governs only
  // requests answered from then on.
  void set_failures(int failures) { failures_ = failures; }

 private:
  // Each accepted connection gets one worker thread that handles exactly one request. The loop
  // ends when accept fails, or when stop_ is set and the destructor's poke arrives.
  void serve() {
    while (!stop_) {
      asio::ip::tcp::socket socket(ioc_);
      boost::system::error_code ec;
      acceptor_.accept(socket, ec);
      if (ec || stop_) break;
      // The socket is moved into the lambda, and `mutable` lets answer() take it by non-const
      // reference.
      workers_.emplace_back([this, s = std::move(socket)]() mutable { answer(s); });
    }
  }
  // A read error, such as a peer closing without sending a request, returns before anything is
  // recorded. In that case the request does not appear in received_.
  void answer(asio::ip::tcp::socket& s) {
    beast::flat_buffer buf;
    bhttp::request<bhttp::string_body> req;
    boost::system::error_code ec;
    bhttp::read(s, buf, req, ec);
    if (ec) return;
    Received r;
    for (const auto& f : req) {
      std::string name(f.name_string());
      // Names are lower-cased through unsigned char, so std::tolower never receives a negative
      // value.
      for (auto& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      r.headers[name] = std::string(f.value());
    }
    r.body = req.body();
    // The index is taken under the lock, so indices number requests in arrival order. It drives
    // the failure count and locates the entry whose answered field is set later.
    std::size_t index;
    {
      std::unique_lock lock(mutex_);
      index = received_.size();
      received_.push_back(r);
      changed_.notify_all();
      // Only the very first request is held. wait() releases mutex_ while blocked, so other
      // requests can still be recorded. Returning closes the socket without a response, leaving
      // answered at 0.
      if (hold_first_ && index == 0) {
        changed_.wait(lock, [&] { return released_; });
        return;  // dropped unanswered
      }
    }
    int fail = failures_;
    // failures_ is read once into fail. With failures 2, indices 0 and 1 get 500 and index 2 gets
    // 200. With -1, every request gets 500.
    int status = fail < 0 || static_cast<int>(index) < fail ? 500 : 200;
    bhttp::response<bhttp::string_body> res{
        status == 200 ? bhttp::status::ok : bhttp::status::internal_server_error, 11};
    res.set(bhttp::field::content_type, "text/plain");
    // Connection: close is sent because each worker reads only one request per connection.
    res.keep_alive(false);
    // The service under test is expected to record this body; the delivery listings compare it
    // with "thanks".
    res.body() = status == 200 ? "thanks" : "not now";
    res.prepare_payload();
    bhttp::write(s, res, ec);
    // answered is stored only after the write attempt. Waiters checking answered != 0 therefore
    // see it once the reply has gone out.
    std::lock_guard lock(mutex_);
    received_[index].answered = status;
    changed_.notify_all();
  }

  // Atomic because set_failures() runs on the test thread while workers read it.
  std::atomic<int> failures_;
  bool hold_first_;
  asio::io_context ioc_;
  asio::ip::tcp::acceptor acceptor_;
  // Atomic because the destructor writes it on one thread and serve() reads it on another.
  std::atomic<bool> stop_{false};
  std::thread thread_;
  // Appended only by the serve thread, and joined in the destructor after that thread has ended.
  std::vector<std::thread> workers_;
  // Guards received_ and released_. changed_ is notified on every change to either.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Received> received_;
  bool released_ = false;
};

// The receiver's check, from the published recipe alone: X-Chronavel-Signature is
// "t=<unix seconds>,v1=<hex HMAC-SHA256(secret, t + "." + body)>", and t is recent.
::testing::AssertionResult signed_by(const Received& r, const std::string& secret) {
  // The expected form is t=<seconds>,v1=<hex>. rfind("t=", 0) is a prefix test, and ",v1=" must
  // appear somewhere after it.
  std::string sig = r.header("x-chronavel-signature");
  auto comma = sig.find(",v1=");
  if (sig.rfind("t=", 0) != 0 || comma == std::string::npos)
    return ::testing::AssertionFailure() << "no signature: " << sig;
  // For sig "t=42,v1=ff", comma is 4, so t = substr(2, 2) = "42" and mac_hex = substr(8) = "ff".
  std::string t = sig.substr(2, comma - 2);
  std::string mac_hex = sig.substr(comma + 4);
  // A non-numeric t makes stoll throw, and gtest reports that as an exception in the test.
  long long sent = std::stoll(t);
  long long now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  // Accepts clock skew of up to 300 seconds in either direction.
  if (std::llabs(now - sent) > 300) return ::testing::AssertionFailure() << "stale timestamp " << t;
  std::string signed_text = t + "." + r.body;
  // libsodium's streaming HMAC-SHA256 accepts a key of any length, so the secret is used as given.
  unsigned char mac[crypto_auth_hmacsha256_BYTES];
  crypto_auth_hmacsha256_state st;
  crypto_auth_hmacsha256_init(&st, reinterpret_cast<const unsigned char*>(secret.data()), secret.size());
  crypto_auth_hmacsha256_update(&st, reinterpret_cast<const unsigned char*>(signed_text.data()),
                                signed_text.size());
  crypto_auth_hmacsha256_final(&st, mac);
  // Room for two hex digits per MAC byte plus the terminating NUL. sodium_bin2hex emits lower
  // case, so the service's hex must match that exactly.
  char hex[2 * sizeof mac + 1];
  sodium_bin2hex(hex, sizeof hex, mac, sizeof mac);
  if (mac_hex != hex) return ::testing::AssertionFailure() << "signature does not match the body";
  return ::testing::AssertionSuccess();
}

// Throws if the body is not valid JSON, which fails the calling test.
value body_of(const Received& r) {
  return boost::json::parse(r.body);
}

// Hooks belong to a workspace; every account here uses its personal workspace.
std::string hooks_path(const Account& a) {
  return "/api/workspaces/" + a.personal_workspace + "/webhooks";
}

// Parameterised by backend name; each TEST_P runs once per entry of backends(), per the
// instantiation at the end of the file.
class WebhooksApi : public BackendTest {};

TEST_P(WebhooksApi, EachEventReachesTheHooksThatListenSignedAndWithTheResource) {
  auto& s = svc();
  Receiver all, projects_only;
  auto a = sign_up(s);
  const std::string secret = "a-secret-the-owner-chose-1234";
  // Eleven event types. Each is triggered exactly once below, so `all` should receive eleven
  // deliveries.
  value every{"time_entry.created", "time_entry.updated", "time_entry.deleted", "timer.started",
              "timer.stopped",      "project.created",    "project.updated",    "project.deleted",
              "client.created",     "client.updated",     "client.deleted"};
  auto made = s.request("POST", hooks_path(a),
                        value{{"url", all.url()}, {"events", every}, {"secret", secret}}, a.auth());
  ASSERT_EQ(made.status, 201) << made.body;
  // A secret chosen by the owner is returned in the creation response.
  EXPECT_EQ(made.json().at("secret"), value(secret));
  std::string hook_id(made.json().at("id").as_string());
  auto other = s.request("POST", hooks_path(a),
                         value{{"url", projects_only.url()}, {"events", {"project.created"}}}, a.auth());
  ASSERT_EQ(other.status, 201) << other.body;
  // A secret made by the service is shown once, and never again.
  std::string made_secret(other.json().at("secret").as_string());
  // When no secret is given, the service generates one of at least 40 characters.
  EXPECT_GE(made_secret.size(), 40u);
  auto listed = s.request("GET", hooks_path(a), "", a.auth());
  // The listing must contain neither secret, whether generated or chosen.
  EXPECT_EQ(listed.body.find(made_secret), std::string::npos);
  EXPECT_EQ(listed.body.find(secret), std::string::npos);
  EXPECT_EQ(listed.json().as_array().size(), 2u);

  // Each step below fires one of the eleven events, in the order given in `expected`.
  std::string project = create(a, "/api/projects", value{{"name", "Hooked"}});
  ASSERT_EQ(s.request("PUT", "/api/projects/" + project, value{{"name", "Hooked again"}}, a.auth()).status,
            200);
  auto started =
      s.request("POST", "/api/time-entries/start", value{{"description", "hooked work"}}, a.auth());
  std::string running(started.json().at("id").as_string());
  ASSERT_EQ(s.request("POST", "/api/time-entries/stop", "", a.auth()).status, 200);
  std::string entry = create(a, "/api/time-entries",
                             value{{"startTime", "2026-03-02T09:00:00Z"},
                                   {"endTime", "2026-03-02T10:00:00Z"},
                                   {"description", "booked"},
                                   {"projectId", project}});
  ASSERT_EQ(
      s.request("PUT", "/api/time-entries/" + entry, value{{"description", "booked twice"}}, a.auth()).status,
      200);
  ASSERT_EQ(s.request("DELETE", "/api/time-entries/" + entry, "", a.auth()).status, 200);
  ASSERT_EQ(s.request("DELETE", "/api/projects/" + project, "", a.auth()).status, 200);
  std::string client = create(a, "/api/clients", value{{"name", "Acme"}});
  ASSERT_EQ(s.request("PUT", "/api/clients/" + client, value{{"vatId", "CZ12345678"}}, a.auth()).status, 200);
  ASSERT_EQ(s.request("DELETE", "/api/clients/" + client, "", a.auth()).status, 200);
  // Waits until the service has finished its deliveries, so the receivers' records are complete.
  s.wait_for_webhooks();

  struct Expected {
    const char* type;
    std::string id;
    const char* field;
    value field_value;
  };
  // Deleted events still carry the last stored state. timer.started shows endTime as null because
  // the timer was still running.
  std::vector<Expected> expected{
      {"project.created", project, "name", "Hooked"},
      {"project.updated", project, "name", "Hooked again"},
      {"timer.started", running, "endTime", nullptr},
      {"timer.stopped", running, "description", "hooked work"},
      {"time_entry.created", entry, "description", "booked"},
      {"time_entry.updated", entry, "description", "booked twice"},
      {"time_entry.deleted", entry, "description", "booked twice"},
      {"project.deleted", project, "name", "Hooked again"},
      {"client.created", client, "name", "Acme"},
      {"client.updated", client, "vatId", "CZ12345678"},
      {"client.deleted", client, "vatId", "CZ12345678"},
  };
  auto got = all.received();
  // Exactly one delivery per triggered event.
  ASSERT_EQ(got.size(), expected.size());
  std::map<std::string, Received> by_type;
  for (const auto& r : got) {
    EXPECT_TRUE(signed_by(r, secret));
    EXPECT_EQ(r.header("content-type"), "application/json");
    EXPECT_EQ(r.answered, 200);
    // Keyed by event type. Together with the size check and the presence check per expected type,
    // each type must have arrived exactly once.
    by_type[r.header("x-chronavel-event")] = r;
  }
  for (const auto& e : expected) {
    SCOPED_TRACE(e.type);
    ASSERT_TRUE(by_type.count(e.type));
    // operator[] cannot insert here, because count() above already confirmed the key.
    const auto& r = by_type[e.type];
    auto body = body_of(r);
    EXPECT_EQ(body.at("type"), value(e.type));
    EXPECT_EQ(body.at("workspaceId"), value(a.personal_workspace));
    EXPECT_TRUE(body.at("createdAt").is_string());
    EXPECT_FALSE(body.at("id").as_string().empty());
    EXPECT_FALSE(r.header("x-chronavel-delivery").empty());
    EXPECT_EQ(body.at("data").at("id"), value(e.id));
    EXPECT_EQ(body.at("data").at(e.field), e.field_value);
  }
  auto only = projects_only.received();
  // The second hook listens only to project.created, so of the eleven events it gets just one.
  ASSERT_EQ(only.size(), 1u);
  EXPECT_EQ(only[0].header("x-chronavel-event"), "project.created");
  EXPECT_TRUE(signed_by(only[0], made_secret));

  // Each delivery is listed with what the receiver answered.
  auto deliveries = s.request("GET", hooks_path(a) + "/" + hook_id + "/deliveries", "", a.auth());
  ASSERT_EQ(deliveries.status, 200) << deliveries.body;
  auto listed_deliveries = deliveries.json();
  ASSERT_EQ(listed_deliveries.as_array().size(), expected.size());
  // Deliveries are listed newest first, so index 0 is the client.deleted attempt.
  const auto& last = listed_deliveries.as_array().at(0);
  EXPECT_EQ(last.at("statusCode"), value(200));
  EXPECT_EQ(last.at("answer"), value("thanks"));
  EXPECT_EQ(last.at("attempt"), value(1));
  EXPECT_EQ(last.at("error"), value(nullptr));
  // The duration is recorded as an integer number of milliseconds.
  EXPECT_TRUE(last.at("durationMs").is_int64());
}

TEST_P(WebhooksApi, OnlyOwnersAndAdminsManageHooksAndBadInputIsRefusedWithNothingStored) {
  auto& s = svc();
  auto owner = sign_up(s), member = sign_up(s);
  add_member(s, owner.personal_workspace, member.id, "member");
  value ok{{"url", "https://hooks.example.com/in"}, {"events", {"project.created"}}};
  // A plain member of the workspace may neither create nor list its hooks.
  EXPECT_EQ(s.request("POST", hooks_path(owner), ok, member.auth()).status, 403);
  EXPECT_EQ(s.request("GET", hooks_path(owner), "", member.auth()).status, 403);
  struct Case {
    value body;
    const char* message;
  };
  // Each malformed body must be refused with 400, and the reply must contain the quoted fragment
  // of the message.
  std::vector<Case> refused{
      {{{"url", "ftp://hooks.example.com"}, {"events", {"project.created"}}}, "must start with"},
      {{{"url", "https://user:pw@hooks.example.com"}, {"events", {"project.created"}}},
       "user name or password"},
      {{{"url", "https://hooks.example.com"}, {"events", value(boost::json::array{})}}, "at least one"},
      {{{"url", "https://hooks.example.com"}, {"events", {"entry.made"}}}, "Unknown event: entry.made."},
      {{{"url", "https://hooks.example.com"}, {"events", {"project.created"}}, {"secret", "short"}},
       "16 to 256"},
      {{{"events", {"project.created"}}}, "url"},
  };
  for (const auto& c : refused) {
    auto r = s.request("POST", hooks_path(owner), c.body, owner.auth());
    EXPECT_EQ(r.status, 400) << boost::json::serialize(c.body) << ": " << r.body;
    EXPECT_NE(r.body.find(c.message), std::string::npos) << r.body;
  }
  // None of the refused requests may leave a hook behind.
  EXPECT_EQ(s.request("GET", hooks_path(owner), "", owner.auth()).json().as_array().size(), 0u);
  std::string id = create(owner, hooks_path(owner), ok);
  // The event list contains timer.stopped twice.
  auto edited =
      s.request("PUT", hooks_path(owner) + "/" + id,
                value{{"events", {"timer.stopped", "project.created", "timer.stopped"}}}, owner.auth());
  ASSERT_EQ(edited.status, 200) << edited.body;
  // Kept once each, in the order of the list of events.
  EXPECT_EQ(edited.json().at("events"), (value{"timer.stopped", "project.created"}));
  // Fields left out of a PUT keep their stored values.
  EXPECT_EQ(edited.json().at("url"), value("https://hooks.example.com/in"));
  auto stranger = sign_up(s);
  // A stranger gets 403 on another workspace's hooks. Under their own workspace, the same hook id
  // gives 404.
  EXPECT_EQ(s.request("GET", hooks_path(owner) + "/" + id, "", stranger.auth()).status, 403);
  EXPECT_EQ(s.request("GET", hooks_path(stranger) + "/" + id, "", stranger.auth()).status, 404);
  EXPECT_EQ(s.request("DELETE", hooks_path(owner) + "/" + id, "", owner.auth()).status, 200);
  EXPECT_EQ(s.request("GET", hooks_path(owner) + "/" + id, "", owner.auth()).status, 404);
}

TEST_P(WebhooksApi, AReceiverThatFailsTwiceGetsOneSuccessWithTheSameDeliveryId) {
  Config config;
  // A short retry delay lets the two retries happen quickly.
  config.webhook_retry_seconds = 0.05;
  TestService s(GetParam(), config);
  // Fails the first two requests, then answers 200.
  Receiver receiver(2);
  auto a = sign_up(s);
  std::string hook = created_id(s.request(
      "POST", hooks_path(a), value{{"url", receiver.url()}, {"events", {"project.created"}}}, a.auth()));
  ASSERT_EQ(s.request("POST", "/api/projects", value{{"name", "Retried"}}, a.auth()).status, 201);
  // Waits until the third request has been answered.
  ASSERT_TRUE(receiver.wait_until([](const auto& got) { return got.size() >= 3 && got[2].answered != 0; }));
  s.wait_for_webhooks();
  std::this_thread::sleep_for(300ms);  // room for a wrong fourth attempt to show
  auto got = receiver.received();
  // The short sleep before this check would let any unexpected fourth attempt arrive and be
  // counted.
  ASSERT_EQ(got.size(), 3u);
  int successes = 0;
  for (const auto& r : got) {
    // Every retry reuses the first attempt's delivery id and the identical body.
    EXPECT_EQ(r.header("x-chronavel-delivery"), got[0].header("x-chronavel-delivery"));
    EXPECT_EQ(r.body, got[0].body);
    successes += r.answered == 200;
  }
  EXPECT_EQ(successes, 1);
  auto deliveries =
      s.request("GET", hooks_path(a) + "/" + hook + "/deliveries", "", a.auth()).json().as_array();
  ASSERT_EQ(deliveries.size(), 3u);
  // Newest first: the third attempt succeeded after two answered 500.
  EXPECT_EQ(deliveries[0].at("attempt"), value(3));
  EXPECT_EQ(deliveries[0].at("statusCode"), value(200));
  // Index 2 is the oldest attempt, which got 500.
  EXPECT_EQ(deliveries[2].at("statusCode"), value(500));
  EXPECT_EQ(deliveries[2].at("error"), value("The receiver answered with status 500."));
  auto after = s.request("GET", hooks_path(a) + "/" + hook, "", a.auth()).json();
  // A success resets the failure counter.
  EXPECT_EQ(after.at("consecutiveFailures"), value(0));
}

TEST_P(WebhooksApi, TwentyFailuresInARowDisableTheHookAndMailTheOwnerUntilEnabledAgain) {
  Config config;
  config.webhook_retry_seconds = 3600;  // no retry within the test: each event fails once
  TestService s(GetParam(), config);
  // -1 makes the receiver answer 500 to every request.
  Receiver receiver(-1);
  auto a = sign_up(s);
  std::string hook = created_id(s.request(
      "POST", hooks_path(a), value{{"url", receiver.url()}, {"events", {"project.created"}}}, a.auth()));
  // Nineteen events give nineteen failures, one short of the limit.
  for (int i = 0; i < 19; ++i)
    ASSERT_EQ(
        s.request("POST", "/api/projects", value{{"name", "Failing " + std::to_string(i)}}, a.auth()).status,
        201);
  s.wait_for_webhooks();
  auto before = s.request("GET", hooks_path(a) + "/" + hook, "", a.auth()).json();
  EXPECT_EQ(before.at("enabled"), value(true));
  EXPECT_EQ(before.at("consecutiveFailures"), value(19));
  // No mail mentioning a webhook has been sent yet.
  EXPECT_EQ(last_mail_to(s, a.email).find("webhook"), std::string::npos);
  // The twentieth failure disables the hook.
  ASSERT_EQ(s.request("POST", "/api/projects", value{{"name", "Failing 19"}}, a.auth()).status, 201);
  s.wait_for_webhooks();
  auto disabled = s.request("GET", hooks_path(a) + "/" + hook, "", a.auth()).json();
  EXPECT_EQ(disabled.at("enabled"), value(false));
  EXPECT_EQ(disabled.at("consecutiveFailures"), value(20));
  EXPECT_TRUE(disabled.at("disabledAt").is_string());
  auto mail = last_mail_to(s, a.email);
  EXPECT_NE(mail.find("A webhook was disabled"), std::string::npos) << mail;
  EXPECT_NE(mail.find(receiver.url()), std::string::npos) << mail;
  // Disabled, it is sent nothing.
  ASSERT_EQ(s.request("POST", "/api/projects", value{{"name", "Unsent"}}, a.auth()).status, 201);
  s.wait_for_webhooks();
  // Still twenty, so the "Unsent" event never reached the receiver.
  EXPECT_EQ(receiver.received().size(), 20u);
  // Enabled again, it starts afresh.
  receiver.set_failures(0);
  auto enabled = s.request("PUT", hooks_path(a) + "/" + hook, value{{"enabled", true}}, a.auth());
  ASSERT_EQ(enabled.status, 200) << enabled.body;
  EXPECT_EQ(enabled.json().at("consecutiveFailures"), value(0));
  EXPECT_EQ(enabled.json().at("disabledAt"), value(nullptr));
  ASSERT_EQ(s.request("POST", "/api/projects", value{{"name", "Sent again"}}, a.auth()).status, 201);
  // Twenty earlier requests plus this one make 21. The new one at index 20 must have been answered
  // 200.
  ASSERT_TRUE(
      receiver.wait_until([](const auto& got) { return got.size() == 21 && got[20].answered == 200; }));
}

TEST_P(WebhooksApi, SendTestAnswersWhatTheReceiverSaid) {
  auto& s = svc();
  Receiver receiver;
  auto a = sign_up(s);
  auto made = s.request("POST", hooks_path(a), value{{"url", receiver.url()}, {"events", {"timer.started"}}},
                        a.auth());
  std::string hook(made.json().at("id").as_string());
  // The test send is synchronous: its reply reports what the receiver answered.
  auto tested = s.request("POST", hooks_path(a) + "/" + hook + "/test", "", a.auth());
  ASSERT_EQ(tested.status, 200) << tested.body;
  EXPECT_EQ(tested.json().at("statusCode"), value(200));
  EXPECT_EQ(tested.json().at("answer"), value("thanks"));
  auto got = receiver.received();
  ASSERT_EQ(got.size(), 1u);
  // A test send uses event type webhook.test, signed with the hook's secret, and its data id is
  // the hook's own id.
  EXPECT_EQ(got[0].header("x-chronavel-event"), "webhook.test");
  EXPECT_TRUE(signed_by(got[0], std::string(made.json().at("secret").as_string())));
  EXPECT_EQ(body_of(got[0]).at("data").at("id"), value(hook));
}

TEST(WebhookReach, WithoutTheOptionPlainHttpAndPrivateAddressesAreRefusedAlsoAfterDns) {
  // Only SQLite is used here; the last argument disables private webhook targets.
  TestService s("sqlite", Config{}, false, /*allow_private_trackers=*/false);
  Receiver receiver;
  auto a = sign_up(s);
  // The receiver URL is plain http on loopback. The others name loopback, private and link-local
  // hosts over https. Each must be refused with 400.
  for (std::string url : {receiver.url(), std::string("https://127.0.0.1/hook"),
                          std::string("https://localhost/x"), std::string("https://10.1.2.3/x"),
                          std::string("https://[::1]/x"), std::string("https://169.254.169.254/latest")}) {
    auto r = s.request("POST", hooks_path(a), value{{"url", url}, {"events", {"project.created"}}}, a.auth());
    EXPECT_EQ(r.status, 400) << url << ": " << r.body;
  }
  // A hook saved while the option was on, the service since started without it: the address is
  // checked again at every connection, so neither a test nor an event reaches the receiver.
  auto made =
      s.request("POST", hooks_path(a),
                value{{"url", "https://hooks.example.com/in"}, {"events", {"project.created"}}}, a.auth());
  ASSERT_EQ(made.status, 201) << made.body;
  std::string hook(made.json().at("id").as_string());
  std::string private_url = receiver.url();
  // Writing the table directly bypasses the validation that just refused these URLs.
  s.db().write([&](soci::session& db) {
    db << "UPDATE webhooks SET url = :u WHERE id = :id", soci::use(private_url), soci::use(hook);
  });
  auto tested = s.request("POST", hooks_path(a) + "/" + hook + "/test", "", a.auth());
  ASSERT_EQ(tested.status, 200) << tested.body;
  // The receiver was never reached, so no status code exists and an error message takes its place.
  EXPECT_EQ(tested.json().at("statusCode"), value(nullptr));
  EXPECT_EQ(tested.json().at("error"), value("The webhook receiver could not be reached."));
  ASSERT_EQ(s.request("POST", "/api/projects", value{{"name", "Kept in"}}, a.auth()).status, 201);
  s.wait_for_webhooks();
  auto attempts = s.request("GET", hooks_path(a) + "/" + hook + "/deliveries", "", a.auth()).json();
  // Two records: the test send, then the project.created event, which is listed first as the
  // newest.
  ASSERT_EQ(attempts.as_array().size(), 2u);
  EXPECT_EQ(attempts.at(0).at("event"), value("project.created"));
  EXPECT_EQ(attempts.at(0).at("error"), value("The webhook receiver could not be reached."));
  EXPECT_TRUE(receiver.received().empty());
}

// The service as its own process, so it can be killed without a chance to finish anything.
class ServiceProcess {
 public:
  // The server binary is expected beside the test binary; /proc/self/exe gives this binary's path.
  // Private webhooks are allowed so the loopback receiver is reachable, and retries wait 0.2
  // seconds.
  ServiceProcess(const std::string& data_dir, const std::string& database_url, int port) {
    auto server = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "chronavel-server";
    std::vector<std::string> args{server.string(),
                                  "--listen",
                                  "127.0.0.1:" + std::to_string(port),
                                  "--data-dir",
                                  data_dir,
                                  "--password-hash",
                                  "minimal",
                                  "--allow-private-webhooks",
                                  "--webhook-retry-seconds",
                                  "0.2",
                                  "--no-access-log"};
    // An empty database URL leaves out --database altogether.
    if (!database_url.empty()) args.insert(args.end(), {"--database", database_url});
    // The parent returns without waiting for the server to listen; call() retries its connect
    // until the server does.
    pid_ = fork();
    if (pid_ == 0) {
      // The child's stdout and stderr go to /dev/null, keeping the server's output out of the test
      // log.
      int quiet = ::open("/dev/null", O_WRONLY);
      ::dup2(quiet, 1);
      ::dup2(quiet, 2);
      std::vector<char*> argv;
      // argv points into the child's copy of args, which lives until execv replaces the process.
      for (auto& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      // Reached only if execv failed. _exit avoids running the parent's atexit handlers and
      // destructors in the child.
      _exit(127);
    }
  }
  ~ServiceProcess() {
    // Kills the child on any exit from the scope, including an ASSERT returning early.
    if (pid_ > 0) kill9();
  }
  // SIGKILL gives the server no chance to finish or flush anything. waitpid reaps the child, and
  // pid_ = -1 stops the destructor from killing it a second time.
  void kill9() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// Binds port 0 to learn a free port. The acceptor closes on return, so the child can bind that
// port.
int free_port() {
  asio::io_context ioc;
  asio::ip::tcp::acceptor a(ioc, {asio::ip::make_address("127.0.0.1"), 0});
  return a.local_endpoint().port();
}

// A minimal HTTP client for the separate process. The bearer token and content type are set only
// when non-empty.
Reply call(int port, const std::string& method, const std::string& target, const std::string& body,
           const std::string& token) {
  asio::io_context ioc;
  asio::ip::tcp::socket socket(ioc);
  boost::system::error_code ec;
  // Up to 200 tries 50 ms apart, about ten seconds for the process to start listening.
  for (int i = 0; i < 200; ++i) {  // until the process listens
    socket.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)}, ec);
    if (!ec) break;
    // A fresh socket replaces the one whose connect failed.
    socket = asio::ip::tcp::socket(ioc);
    std::this_thread::sleep_for(50ms);
  }
  bhttp::request<bhttp::string_body> req{bhttp::string_to_verb(method), target, 11};
  req.set(bhttp::field::host, "127.0.0.1");
  if (!token.empty()) req.set(bhttp::field::authorization, "Bearer " + token);
  if (!body.empty()) req.set(bhttp::field::content_type, "application/json");
  req.body() = body;
  req.prepare_payload();
  bhttp::write(socket, req);
  beast::flat_buffer buf;
  bhttp::response<bhttp::string_body> res;
  bhttp::read(socket, buf, res);
  return Reply{static_cast<int>(res.result_int()), res.body(), {}};
}

TEST_P(WebhooksApi, ADeliveryCommittedBeforeAKillIsMadeOnceAfterTheRestart) {
  // A directory per process id and backend keeps concurrent runs apart. Both server processes
  // share it so that the second resumes the first's state.
  std::string data_dir = (std::filesystem::temp_directory_path() /
                          ("chronavel-kill-" + std::to_string(getpid()) + "-" + GetParam()))
                             .string();
  std::filesystem::create_directories(data_dir);
  // PostgreSQL gets a fresh database; SQLite passes an empty URL.
  std::string database = GetParam() == "postgresql" ? create_postgres_database() : "";
  int port = free_port();
  // The first delivery is held without an answer, so it is in flight when the kill happens.
  Receiver receiver(0, /*hold_first=*/true);
  std::string project;
  {
    ServiceProcess first(data_dir, database, port);
    auto reg = call(port, "POST", "/api/auth/register",
                    R"({"email":")" + unique_email() + R"(","password":"correct horse","name":"K"})", "");
    ASSERT_EQ(reg.status, 200) << reg.body;
    std::string token(reg.json().at("token").as_string());
    // The first workspace listed is taken as the account's own.
    auto ws = call(port, "GET", "/api/workspaces", "", token).json().at(0).at("id").as_string();
    std::string hooks = "/api/workspaces/" + std::string(ws) + "/webhooks";
    auto hook =
        call(port, "POST", hooks,
             boost::json::serialize(value{{"url", receiver.url()}, {"events", {"project.created"}}}), token);
    ASSERT_EQ(hook.status, 201) << hook.body;
    auto made = call(port, "POST", "/api/projects", R"({"name":"Survives"})", token);
    ASSERT_EQ(made.status, 201) << made.body;
    project = std::string(made.json().at("id").as_string());
    // The change is committed and its delivery is on the wire, unanswered: the service dies now.
    ASSERT_TRUE(receiver.wait_until([](const auto& got) { return !got.empty(); }));
    // The kill comes while the receiver still holds the first request open.
    first.kill9();
  }
  // Released only after the kill: the held worker drops its connection, so got[0].answered stays
  // 0.
  receiver.release();
  // Same data directory, database and port as the first process.
  ServiceProcess second(data_dir, database, port);
  ASSERT_TRUE(receiver.wait_until(
      [](const auto& got) { return got.size() >= 2 && got.back().answered == 200; }, 60s));
  std::this_thread::sleep_for(1s);  // room for a wrong second success to show
  auto got = receiver.received();
  // Exactly two requests: the dropped one and a single redelivery.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].answered, 0);
  // The redelivery carries the same delivery id as the interrupted attempt.
  EXPECT_EQ(got[1].header("x-chronavel-delivery"), got[0].header("x-chronavel-delivery"));
  EXPECT_EQ(body_of(got[1]).at("data").at("id"), value(project));
  second.kill9();
  std::error_code ec;
  // The error_code overload of remove_all does not throw if cleanup fails.
  std::filesystem::remove_all(data_dir, ec);
}

// Runs every WebhooksApi test once for each backend name returned by backends().
INSTANTIATE_TEST_SUITE_P(Backends, WebhooksApi, ::testing::ValuesIn(backends()));

}  // namespace
}  // namespace chronavel::testing
