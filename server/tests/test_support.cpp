#include "test_support.hpp"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include <soci/postgresql/soci-postgresql.h>
#include <boost/asio.hpp>
#include <boost/beast.hpp>

#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "tracking/entry_store.hpp"
#include "workspaces/store.hpp"

namespace chronavel::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
namespace fs = std::filesystem;

boost::json::value Reply::json() const {
  boost::system::error_code ec;
  auto v = boost::json::parse(body, ec);
  if (ec) ADD_FAILURE() << "not JSON (status " << status << "): " << body;
  return v;
}

std::string Reply::header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? std::string{} : it->second;
}

namespace {

std::string postgres_base() {
  const char* v = std::getenv("CHRONAVEL_TEST_POSTGRES_URL");
  return v ? v : "";
}

}  // namespace

std::string create_postgres_database() {
  std::string base = postgres_base();
  std::string name = "chronavel_test_" + crypto::uuid_v4().substr(0, 8);
  auto slash = base.rfind('/');
  std::string server = base.substr(0, slash);
  // SOCI wants key=value pairs; the admin database is reached the same way the service does.
  auto at = server.find('@');
  auto colon = server.rfind(':');
  std::string user =
      server.substr(std::string("postgresql://").size(), at - std::string("postgresql://").size());
  std::string host = server.substr(at + 1, colon - at - 1);
  std::string port = server.substr(colon + 1);
  soci::session admin(soci::postgresql,
                      "host=" + host + " port=" + port + " user=" + user + " dbname=postgres");
  admin << "CREATE DATABASE " + name;
  return server + "/" + name;
}

TestService::TestService(const std::string& backend, Config config, bool access_log,
                         bool allow_private_trackers) {
  crypto::init();
  data_dir_ = (fs::temp_directory_path() / ("chronavel-test-" + crypto::uuid_v4())).string();
  fs::create_directories(data_dir_);
  config.listen_host = "127.0.0.1";
  config.listen_port = 0;
  config.data_dir = data_dir_;
  config.password_hash = "minimal";
  config.access_log = access_log;
  config.io_threads = 2;
  config.allow_private_trackers = allow_private_trackers;
  config.allow_private_webhooks = config.allow_private_webhooks || allow_private_trackers;
  if (config.auth_rate_limit == Config{}.auth_rate_limit) config.auth_rate_limit = 100000;
  if (backend == "postgresql" && config.database_url.empty())
    config.database_url = create_postgres_database();
  database_url_ = config.effective_database_url();
  app_ = std::make_unique<Application>(config);
  port_ = app_->listen();
  thread_ = std::thread([this] { app_->run(false); });
}

TestService::~TestService() {
  app_->stop();
  thread_.join();
  app_.reset();
  std::error_code ec;
  fs::remove_all(data_dir_, ec);
}

Reply TestService::request(const std::string& method, const std::string& target, const std::string& body,
                           const Headers& headers) const {
  asio::io_context ioc;
  asio::ip::tcp::socket socket(ioc);
  socket.connect({asio::ip::make_address("127.0.0.1"), port_});
  bhttp::request<bhttp::string_body> req{bhttp::string_to_verb(method), target, 11};
  req.set(bhttp::field::host, "127.0.0.1:" + std::to_string(port_));
  bool has_type = false;
  for (const auto& [k, v] : headers) {
    req.set(k, v);
    if (beast::iequals(k, "Content-Type")) has_type = true;
  }
  if (!body.empty() && !has_type) req.set(bhttp::field::content_type, "application/json");
  req.body() = body;
  req.prepare_payload();
  bhttp::write(socket, req);
  beast::flat_buffer buffer;
  bhttp::response_parser<bhttp::string_body> parser;
  parser.body_limit(64 * 1024 * 1024);
  bhttp::read(socket, buffer, parser);
  auto& res = parser.get();
  Reply reply;
  reply.status = res.result_int();
  reply.body = res.body();
  for (const auto& f : res) {
    std::string name(f.name_string());
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto [it, inserted] = reply.headers.emplace(name, std::string(f.value()));
    if (!inserted) it->second += "\n" + std::string(f.value());
  }
  return reply;
}

Reply TestService::raw(const std::string& bytes) const {
  asio::io_context ioc;
  asio::ip::tcp::socket socket(ioc);
  socket.connect({asio::ip::make_address("127.0.0.1"), port_});
  asio::write(socket, asio::buffer(bytes));
  beast::flat_buffer buffer;
  bhttp::response<bhttp::string_body> res;
  bhttp::read(socket, buffer, res);
  Reply reply;
  reply.status = res.result_int();
  reply.body = res.body();
  return reply;
}

std::vector<std::string> backends() {
  std::vector<std::string> out{"sqlite"};
  if (!postgres_base().empty()) out.push_back("postgresql");
  return out;
}

namespace {

struct SharedServices {
  std::mutex mutex;
  std::map<std::string, std::unique_ptr<TestService>> services;
};

SharedServices& shared_services() {
  static SharedServices all;
  return all;
}

// The shared services stop when the tests are done, before the process ends: their background
// threads (the webhook sender, the mail queue) must not run on while the libraries' static
// objects they use are being destroyed.
class StopSharedServices : public ::testing::Environment {
 public:
  void TearDown() override {
    auto& all = shared_services();
    std::lock_guard lock(all.mutex);
    all.services.clear();
  }
};
[[maybe_unused]] const auto* const kStopSharedServices =
    ::testing::AddGlobalTestEnvironment(new StopSharedServices);

}  // namespace

TestService& shared_service(const std::string& backend) {
  auto& all = shared_services();
  std::lock_guard lock(all.mutex);
  auto& s = all.services[backend];
  if (!s) s = std::make_unique<TestService>(backend);
  return *s;
}

std::string unique_email(const std::string& hint) {
  static std::atomic<int> counter{0};
  return hint + "." + std::to_string(++counter) + "." + crypto::uuid_v4().substr(0, 6) + "@example.org";
}

Account sign_up(const TestService& service, const std::string& name) {
  Account a;
  a.email = unique_email();
  auto r =
      service.request("POST", "/api/auth/register",
                      boost::json::value{{"email", a.email}, {"password", "correct horse"}, {"name", name}});
  EXPECT_EQ(r.status, 200) << r.body;
  auto j = r.json();
  a.token = std::string(j.at("token").as_string());
  a.id = std::string(j.at("user").at("id").as_string());
  auto ws = service.request("GET", "/api/workspaces", std::string{}, a.auth()).json();
  a.personal_workspace = std::string(ws.as_array().at(0).at("id").as_string());
  return a;
}

std::string created_id(const Reply& r) {
  EXPECT_EQ(r.status, 201) << r.body;
  return r.status == 201 ? std::string(r.json().at("id").as_string()) : std::string();
}

std::string last_mail_to(const TestService& service, const std::string& email) {
  service.wait_for_mail();
  fs::path outbox = fs::path(service.data_dir()) / "outbox";
  std::string best_name, best_text;
  if (!fs::exists(outbox)) return {};
  for (const auto& entry : fs::directory_iterator(outbox)) {
    std::ifstream in(entry.path());
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    if (text.find("To: <" + email + ">") == std::string::npos) continue;
    auto name = entry.path().filename().string();
    if (name > best_name) {
      best_name = name;
      best_text = text;
    }
  }
  return best_text;
}

void add_member(TestService& service, const std::string& workspace_id, const std::string& user_id,
                const std::string& role) {
  service.db().write(
      [&](soci::session& s) { workspaces::add_member(s, workspace_id, user_id, role, now_ms()); });
}

std::string insert_entry(TestService& service, const StoredEntry& stored) {
  tracking::TimeEntry e;
  e.id = crypto::uuid_v4();
  e.workspace_id = stored.workspace_id;
  e.user_id = stored.user_id;
  e.description = stored.description;
  if (!stored.project_id.empty()) e.project = tracking::ProjectRef{stored.project_id, {}, {}};
  e.billable = stored.billable;
  e.start_ms = stored.start;
  e.end_ms = stored.end;
  e.created_at = e.updated_at = now_ms();
  service.db().write([&](soci::session& s) {
    tracking::insert_entries(s, {tracking::prepare_new_entry(e, stored.tag_ids)});
    // As every writer of entries does: figures remembered for the older entries are void.
    tracking::entries_changed(s, stored.workspace_id);
  });
  return e.id;
}

}  // namespace chronavel::testing
