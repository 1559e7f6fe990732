#pragma once
#include <concepts>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include "app/application.hpp"
#include "core/clock.hpp"

namespace chronavel::testing {

struct Reply {
  int status = 0;
  std::string body;
  std::map<std::string, std::string> headers;  // lower-case names
  boost::json::value json() const;
  std::string header(const std::string& lower_name) const;
};

using Headers = std::vector<std::pair<std::string, std::string>>;

// A real service on a free loopback port, in this process, against a fresh database.
class TestService {
 public:
  // Access logging stays off unless `access_log` (the log tests read it). Trackers may be on
  // private addresses (the test Redmine and stand-ins are on 127.0.0.1) unless told otherwise.
  explicit TestService(const std::string& backend, Config overrides = {}, bool access_log = false,
                       bool allow_private_trackers = true);
  ~TestService();

  Reply request(const std::string& method, const std::string& target, const std::string& body = {},
                const Headers& headers = {}) const;
  template <class Json>
  requires std::same_as<Json, boost::json::value> Reply request(const std::string& method,
                                                                const std::string& target, const Json& body,
                                                                const Headers& headers = {})
  const { return request(method, target, boost::json::serialize(body), headers); }
  // Sends bytes as they are and reads one response: for what a well-behaved client never sends.
  Reply raw(const std::string& bytes) const;
  const std::string& url() const { return app_->url(); }
  std::uint16_t metrics_port() const { return app_->metrics_port(); }
  const std::string& data_dir() const { return data_dir_; }
  // The database this service uses: give it as `database_url` to start a second service on it.
  const std::string& database_url() const { return database_url_; }
  db::Database& db() { return app_->database(); }
  const std::vector<RouteInfo>& routes() const { return app_->areas().pipeline.routes; }
  const http::Router& router() const { return app_->router(); }
  // Mail leaves after the answer: waits until everything queued so far has gone out.
  void wait_for_mail() const { app_->areas().mail.wait_idle(); }
  // Time pushes leave after the answer: waits until everything queued so far is done.
  void wait_for_pushes() const { app_->areas().integrations.outside.wait_idle(); }
  // Webhook deliveries leave after the commit: waits until none is due now or on its way.
  void wait_for_webhooks() { app_->areas().webhooks.sender.wait_idle(); }
  Areas& areas() { return app_->areas(); }

 private:
  std::string data_dir_;
  std::string database_url_;
  std::unique_ptr<Application> app_;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

// The backends the API tests run on: "sqlite" always, "postgresql" when
// CHRONAVEL_TEST_POSTGRES_URL names a server the tests may create databases on.
std::vector<std::string> backends();
// A fresh, empty PostgreSQL database on the test server: its URL.
std::string create_postgres_database();
// One service per backend, shared by the tests of this process (each test uses fresh accounts).
TestService& shared_service(const std::string& backend);

// A signed-up account with its bearer token and personal workspace.
struct Account {
  std::string id, email, token, personal_workspace;
  Headers auth() const { return {{"Authorization", "Bearer " + token}}; }
  Headers in(const std::string& workspace_id) const {
    return {{"Authorization", "Bearer " + token}, {"X-Workspace-Id", workspace_id}};
  }
};
std::string unique_email(const std::string& hint = "user");
Account sign_up(const TestService& service, const std::string& name = "Test User");

// Puts an account into a workspace in a role, straight in the database (no invitation).
void add_member(TestService& service, const std::string& workspace_id, const std::string& user_id,
                const std::string& role);

// A time entry written straight to the database, as history that the API would not let a test
// make quickly (long ago, running in several places, …). An empty project id means none.
struct StoredEntry {
  std::string workspace_id, user_id, project_id;
  std::vector<std::string> tag_ids;
  Millis start = 0;
  std::optional<Millis> end;
  bool billable = false;
  std::string description;
};
// Answers the new entry's id.
std::string insert_entry(TestService& service, const StoredEntry& entry);

// The outbox mail most recently written for an address (empty when none).
std::string last_mail_to(const TestService& service, const std::string& email);

// The id of the record a 201 answer created; the test fails, and gets "", on any other answer.
std::string created_id(const Reply& r);

// A test run once per backend, against that backend's shared service.
class BackendTest : public ::testing::TestWithParam<std::string> {
 protected:
  TestService& svc() { return shared_service(GetParam()); }
  // Posts `body` to `path` as `who` (in `workspace` when given): the new record's id.
  std::string create(const Account& who, const std::string& path, const boost::json::value& body,
                     const std::string& workspace = {}) {
    SCOPED_TRACE(path);
    return created_id(svc().request("POST", path, body, workspace.empty() ? who.auth() : who.in(workspace)));
  }
};

}  // namespace chronavel::testing
