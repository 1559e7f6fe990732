#pragma once
// One successful request per signed-in write route of the route table, for the tests that walk
// the table (a repeated Idempotency-Key, the workspace's log of changes): a write route without
// a request here fails them.
#include <functional>
#include <map>
#include <regex>
#include <string>

#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "notifications/store.hpp"
#include "test_support.hpp"

namespace chronavel::testing {

using json = boost::json::value;

// The id of a created record; the test fails on any other answer.
std::string id_of(const Reply& r);

// Everything a route may need, made fresh per route: the owner of a team workspace with a
// project, and a member who may be changed or removed.
struct World {
  TestService& s;
  Account owner, member;
  std::string w, p;

  Headers h() const { return owner.in(w); }
  std::string make(const std::string& path, const json& body) {
    return id_of(s.request("POST", path, body, h()));
  }
  std::string entry() {
    return make("/api/time-entries", json{{"description", "done"},
                                          {"startTime", "2024-03-04T09:00:00Z"},
                                          {"endTime", "2024-03-04T10:00:00Z"}});
  }
  std::string integration() {
    std::string id = crypto::uuid_v4();
    s.db().write([&](soci::session& db) {
      db << "INSERT INTO integration_instances (id, workspace_id, adapter_id, name, enabled, settings, "
            "created_at) "
            "VALUES (:i, :w, 'redmine', 'Tracker', 1, '{}', 1)",
          soci::use(id), soci::use(w);
    });
    return id;
  }
  // A notification for the owner, as an area adds one.
  std::string notification() {
    return s.db().write([&](soci::session& db) {
      return notifications::add(db, {owner.id, w, "budget", "Site has used 50% of its 2h budget", {}},
                                now_ms());
    });
  }
  // The owner made a service administrator, signed in anew so no cached sign-in hides it.
  Account administrator() {
    s.db().write([&](soci::session& db) {
      db << "UPDATE users SET is_admin = 1 WHERE id = :id", soci::use(owner.id);
    });
    auto r =
        s.request("POST", "/api/auth/login", json{{"email", owner.email}, {"password", "correct horse"}});
    EXPECT_EQ(r.status, 200) << r.body;
    Account admin = owner;
    admin.token = std::string(r.json().at("token").as_string());
    return admin;
  }
  // The member's week of 4 March 2024, submitted for approval.
  std::string submitted_week() {
    return id_of(s.request("POST", "/api/approvals", json{{"weekStart", "2024-03-04"}}, member.in(w)));
  }
  std::string flag(const Account& admin) {
    auto flags = s.request("GET", "/api/admin/feature-flags", "", admin.auth()).json();
    for (const auto& f : flags.as_array())
      if (f.at("key") == "bug-report") return std::string(f.at("id").as_string());
    ADD_FAILURE() << "no bug-report flag";
    return {};
  }
  // An invitation to a new account of the team; its token, its id, and the invited account.
  struct Invited {
    std::string token, id;
    Account who;
  };
  Invited invite() {
    Invited out{{}, {}, sign_up(s)};
    auto r = s.request("POST", "/api/workspaces/" + w + "/invitations",
                       json{{"email", out.who.email}, {"role", "member"}}, owner.auth());
    out.id = id_of(r);
    std::smatch m;
    auto mail = last_mail_to(s, out.who.email);
    EXPECT_TRUE(std::regex_search(mail, m, std::regex("/invite/([A-Za-z0-9_-]{43})"))) << mail;
    out.token = m.size() > 1 ? m[1].str() : "";
    return out;
  }
};

// A request that succeeds once: who sends it, where, and what.
struct Call {
  std::string path;
  json body;
  Headers headers;
};

using Fixture = std::function<Call(World&)>;

// One minimal successful request per signed-in write route, keyed "METHOD path".
const std::map<std::string, Fixture>& fixtures();

// A fresh team workspace with its owner, a member and a project.
World world(TestService& s);

}  // namespace chronavel::testing
