// Idempotency-Key over every signed-in write of the route table: a request sent again with its
// key gets the first answer and changes nothing more, whatever the route.
#include <functional>
#include <future>
#include <regex>

#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "test_support.hpp"

namespace chronavel::testing {
namespace {

using json = boost::json::value;

class Idempotency : public BackendTest {};

std::string id_of(const Reply& r) {
  EXPECT_LT(r.status, 300) << r.body;
  return r.status < 300 ? std::string(r.json().at("id").as_string()) : std::string();
}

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
const std::map<std::string, Fixture>& fixtures() {
  static const std::map<std::string, Fixture> all = {
      {"POST /api/tags",
       [](World& x) {
         return Call{"/api/tags", json{{"name", "t"}}, x.h()};
       }},
      {"PUT /api/tags/:id",
       [](World& x) {
         return Call{"/api/tags/" + x.make("/api/tags", json{{"name", "t"}}), json{{"name", "u"}}, x.h()};
       }},
      {"DELETE /api/tags/:id",
       [](World& x) {
         return Call{"/api/tags/" + x.make("/api/tags", json{{"name", "t"}}), nullptr, x.h()};
       }},
      {"POST /api/projects",
       [](World& x) {
         return Call{"/api/projects", json{{"name", "q"}}, x.h()};
       }},
      {"PUT /api/projects/:id",
       [](World& x) {
         return Call{"/api/projects/" + x.p, json{{"name", "r"}}, x.h()};
       }},
      {"DELETE /api/projects/:id",
       [](World& x) {
         return Call{"/api/projects/" + x.p, nullptr, x.h()};
       }},
      {"POST /api/workspaces/:id/rates",
       [](World& x) {
         return Call{"/api/workspaces/" + x.w + "/rates",
                     json{{"rate", 5000}, {"effectiveFrom", "2024-01-01"}}, x.h()};
       }},
      {"DELETE /api/workspaces/:id/rates/:rateId",
       [](World& x) {
         auto id = x.make("/api/workspaces/" + x.w + "/rates",
                          json{{"rate", 5000}, {"effectiveFrom", "2024-01-01"}});
         return Call{"/api/workspaces/" + x.w + "/rates/" + id, nullptr, x.h()};
       }},
      {"POST /api/projects/:id/rate",
       [](World& x) {
         return Call{"/api/projects/" + x.p + "/rate", json{{"rate", 5000}, {"effectiveFrom", "2024-01-01"}},
                     x.h()};
       }},
      {"DELETE /api/projects/:id/rate/:rateId",
       [](World& x) {
         auto id =
             x.make("/api/projects/" + x.p + "/rate", json{{"rate", 5000}, {"effectiveFrom", "2024-01-01"}});
         return Call{"/api/projects/" + x.p + "/rate/" + id, nullptr, x.h()};
       }},
      {"POST /api/projects/:id/rates",
       [](World& x) {
         auto tag = x.make("/api/tags", json{{"name", "rated"}});
         return Call{"/api/projects/" + x.p + "/rates",
                     json{{"tagId", tag}, {"rate", 5000}, {"effectiveFrom", "2024-01-01"}}, x.h()};
       }},
      {"DELETE /api/projects/:id/rates/:rateId",
       [](World& x) {
         auto tag = x.make("/api/tags", json{{"name", "rated"}});
         auto id = x.make("/api/projects/" + x.p + "/rates",
                          json{{"tagId", tag}, {"rate", 5000}, {"effectiveFrom", "2024-01-01"}});
         return Call{"/api/projects/" + x.p + "/rates/" + id, nullptr, x.h()};
       }},
      {"PUT /api/admin/feature-flags/:id",
       [](World& x) {
         auto admin = x.administrator();
         // Flags are the whole service's and the tests share it: the write keeps the flag off,
         // as the other tests expect to find it (a repeat would still move its updated_at).
         return Call{"/api/admin/feature-flags/" + x.flag(admin), json{{"enabled", false}}, admin.auth()};
       }},
      {"POST /api/admin/feature-flags/:id/overrides",
       [](World& x) {
         auto admin = x.administrator();
         return Call{"/api/admin/feature-flags/" + x.flag(admin) + "/overrides",
                     json{{"userId", x.member.id}, {"enabled", true}}, admin.auth()};
       }},
      {"DELETE /api/admin/feature-flags/:id/overrides/:overrideId",
       [](World& x) {
         auto admin = x.administrator();
         auto path = "/api/admin/feature-flags/" + x.flag(admin) + "/overrides";
         auto id =
             id_of(x.s.request("POST", path, json{{"userId", x.member.id}, {"enabled", true}}, admin.auth()));
         return Call{path + "/" + id, nullptr, admin.auth()};
       }},
      {"POST /api/bug-reports",
       [](World& x) {
         return Call{"/api/bug-reports", json{{"description", "Broken"}, {"pageUrl", "http://x/"}},
                     x.owner.auth()};
       }},
      {"POST /api/goals",
       [](World& x) {
         return Call{"/api/goals", json{{"type", "daily"}, {"targetSeconds", 3600}}, x.h()};
       }},
      {"DELETE /api/goals/:id",
       [](World& x) {
         return Call{"/api/goals/" + x.make("/api/goals", json{{"type", "daily"}, {"targetSeconds", 3600}}),
                     nullptr, x.h()};
       }},
      {"DELETE /api/workspaces/:id/invitations/:invitationId",
       [](World& x) {
         return Call{"/api/workspaces/" + x.w + "/invitations/" + x.invite().id, nullptr, x.h()};
       }},
      {"POST /api/invitations/accept",
       [](World& x) {
         auto i = x.invite();
         return Call{"/api/invitations/accept", json{{"token", i.token}}, i.who.auth()};
       }},
      {"POST /api/invitations/decline",
       [](World& x) {
         auto i = x.invite();
         return Call{"/api/invitations/decline", json{{"token", i.token}}, i.who.auth()};
       }},
      {"PUT /api/workspaces/:id/members/:userId",
       [](World& x) {
         return Call{"/api/workspaces/" + x.w + "/members/" + x.member.id, json{{"role", "viewer"}}, x.h()};
       }},
      {"DELETE /api/workspaces/:id/members/:userId",
       [](World& x) {
         return Call{"/api/workspaces/" + x.w + "/members/" + x.member.id, nullptr, x.h()};
       }},
      {"POST /api/workspaces",
       [](World& x) {
         return Call{"/api/workspaces",
                     json{{"name", "Other"}, {"slug", "o-" + crypto::uuid_v4().substr(0, 8)}},
                     x.owner.auth()};
       }},
      {"PUT /api/workspaces/:id",
       [](World& x) {
         return Call{"/api/workspaces/" + x.w, json{{"name", "Renamed"}}, x.h()};
       }},
      {"DELETE /api/workspaces/:id",
       [](World& x) {
         return Call{"/api/workspaces/" + x.w, nullptr, x.h()};
       }},
      {"POST /api/workspaces/:id/leave",
       [](World& x) {
         return Call{"/api/workspaces/" + x.w + "/leave", nullptr, x.member.in(x.w)};
       }},
      {"POST /api/auth/logout",
       [](World& x) {
         return Call{"/api/auth/logout", nullptr, x.member.auth()};
       }},
      {"POST /api/auth/tokens",
       [](World& x) {
         return Call{"/api/auth/tokens", json{{"name", "script"}, {"scopes", {"read"}}}, x.owner.auth()};
       }},
      {"DELETE /api/auth/tokens/:id",
       [](World& x) {
         auto id = id_of(x.s.request("POST", "/api/auth/tokens", json{{"name", "old"}, {"scopes", {"read"}}},
                                     x.owner.auth()));
         return Call{"/api/auth/tokens/" + id, nullptr, x.owner.auth()};
       }},
      {"POST /api/calendar/feed",
       [](World& x) {
         return Call{"/api/calendar/feed", json{{"workspaceIds", {x.w}}}, x.owner.auth()};
       }},
      {"DELETE /api/calendar/feed",
       [](World& x) {
         EXPECT_EQ(x.s.request("POST", "/api/calendar/feed", "", x.owner.auth()).status, 200);
         return Call{"/api/calendar/feed", nullptr, x.owner.auth()};
       }},
      {"PUT /api/auth/consent",
       [](World& x) {
         return Call{"/api/auth/consent", json{{"analytics", true}, {"ads", false}}, x.owner.auth()};
       }},
      {"DELETE /api/integrations/:id",
       [](World& x) {
         return Call{"/api/integrations/" + x.integration(), nullptr, x.h()};
       }},
      {"PATCH /api/integrations/:id/tag-mappings",
       [](World& x) {
         auto tag = x.make("/api/tags", json{{"name", "dev"}});
         return Call{"/api/integrations/" + x.integration() + "/tag-mappings",
                     json{{"tagMappings", {{tag, "9"}}}}, x.h()};
       }},
      {"PATCH /api/integrations/:id/project-mappings",
       [](World& x) {
         return Call{"/api/integrations/" + x.integration() + "/project-mappings",
                     json{{"projectMappings", {{"1", x.p}}}}, x.h()};
       }},
      {"PUT /api/time-entries/:id/links/:instanceId",
       [](World& x) {
         return Call{"/api/time-entries/" + x.entry() + "/links/" + x.integration(),
                     json{{"linkType", "issue"},
                          {"externalIssueId", "1"},
                          {"externalIssueKey", "#1"},
                          {"externalIssueTitle", "Login"},
                          {"externalIssueUrl", "https://tracker.test/issues/1"}},
                     x.h()};
       }},
      {"DELETE /api/time-entries/:id/links/:instanceId",
       [](World& x) {
         std::string entry = x.entry(), instance = x.integration();
         auto path = "/api/time-entries/" + entry + "/links/" + instance;
         auto linked = x.s.request("PUT", path,
                                   json{{"linkType", "issue"},
                                        {"externalIssueId", "1"},
                                        {"externalIssueKey", "#1"},
                                        {"externalIssueTitle", "Login"},
                                        {"externalIssueUrl", "https://tracker.test/issues/1"}},
                                   x.h());
         EXPECT_EQ(linked.status, 200) << linked.body;
         return Call{path, nullptr, x.h()};
       }},
      // Routes whose handlers open their own transactions (password hashing, tracker calls).
      {"PUT /api/auth/me",
       [](World& x) {
         return Call{"/api/auth/me", json{{"name", "Renamed Owner"}}, x.owner.auth()};
       }},
      {"PUT /api/auth/password",
       [](World& x) {
         return Call{"/api/auth/password",
                     json{{"currentPassword", "correct horse"}, {"newPassword", "battery staple 2"}},
                     x.owner.auth()};
       }},
      {"POST /api/workspaces/:id/invitations",
       [](World& x) {
         return Call{
             "/api/workspaces/" + x.w + "/invitations",
             json{{"email", "guest-" + crypto::uuid_v4().substr(0, 8) + "@example.com"}, {"role", "member"}},
             x.owner.auth()};
       }},
      // Nothing listens on port 1: the tracker's test fails, which is a successful answer.
      {"POST /api/integrations",
       [](World& x) {
         return Call{"/api/integrations",
                     json{{"integrationId", "redmine"},
                          {"settings", {{"url", "http://127.0.0.1:1"}, {"apiKey", "k"}}}},
                     x.h()};
       }},
      {"PUT /api/integrations/:id",
       [](World& x) {
         return Call{"/api/integrations/" + x.integration(), json{{"name", "Renamed"}}, x.h()};
       }},
      {"POST /api/integrations/:id/test",
       [](World& x) {
         return Call{"/api/integrations/" + x.integration() + "/test",
                     json{{"settings", {{"url", "http://127.0.0.1:1"}, {"apiKey", "k"}}}}, x.h()};
       }},
      {"POST /api/time-entries/import",
       [](World& x) {
         json entry{{"description", "imported"},
                    {"billable", true},
                    {"startTime", "2024-03-04T09:00:00Z"},
                    {"endTime", "2024-03-04T10:00:00Z"},
                    {"projectName", nullptr},
                    {"tagNames", boost::json::array{}}};
         return Call{"/api/time-entries/import",
                     json{{"entries", {entry}},
                          {"projectMappings", boost::json::object{}},
                          {"tagMappings", boost::json::object{}}},
                     x.h()};
       }},
      {"POST /api/time-entries",
       [](World& x) {
         return Call{"/api/time-entries",
                     json{{"description", "done"},
                          {"startTime", "2024-03-04T09:00:00Z"},
                          {"endTime", "2024-03-04T10:00:00Z"}},
                     x.h()};
       }},
      {"POST /api/time-entries/start",
       [](World& x) {
         return Call{"/api/time-entries/start", json{{"description", "now"}}, x.h()};
       }},
      {"POST /api/time-entries/stop",
       [](World& x) {
         id_of(x.s.request("POST", "/api/time-entries/start", json{{"description", "now"}}, x.h()));
         return Call{"/api/time-entries/stop", nullptr, x.h()};
       }},
      {"PUT /api/time-entries/:id",
       [](World& x) {
         return Call{"/api/time-entries/" + x.entry(), json{{"description", "changed"}}, x.h()};
       }},
      {"DELETE /api/time-entries/:id",
       [](World& x) {
         return Call{"/api/time-entries/" + x.entry(), nullptr, x.h()};
       }},
      {"POST /api/scheduled-entries",
       [](World& x) {
         return Call{"/api/scheduled-entries",
                     json{{"description", "plan"},
                          {"startTime", "2030-03-04T09:00:00Z"},
                          {"endTime", "2030-03-04T10:00:00Z"}},
                     x.h()};
       }},
      {"PUT /api/scheduled-entries/:id",
       [](World& x) {
         auto id = x.make("/api/scheduled-entries", json{{"description", "plan"},
                                                         {"startTime", "2030-03-04T09:00:00Z"},
                                                         {"endTime", "2030-03-04T10:00:00Z"}});
         return Call{"/api/scheduled-entries/" + id, json{{"description", "moved"}}, x.h()};
       }},
      {"DELETE /api/scheduled-entries/:id",
       [](World& x) {
         auto id = x.make("/api/scheduled-entries", json{{"description", "plan"},
                                                         {"startTime", "2030-03-04T09:00:00Z"},
                                                         {"endTime", "2030-03-04T10:00:00Z"}});
         return Call{"/api/scheduled-entries/" + id, nullptr, x.h()};
       }},
  };
  return all;
}

World world(TestService& s) {
  World x{s, sign_up(s), sign_up(s), {}, {}};
  x.w = id_of(s.request("POST", "/api/workspaces",
                        json{{"name", "Team"}, {"slug", "team-" + crypto::uuid_v4().substr(0, 8)}},
                        x.owner.auth()));
  add_member(s, x.w, x.member.id, "member");
  x.p = x.make("/api/projects", json{{"name", "P"}});
  return x;
}

// Every row of every table the service keeps, as text: two equal snapshots mean no change.
// The kept answers themselves are left out, as are the migrations' own bookkeeping.
std::string snapshot(TestService& s) {
  s.wait_for_mail();
  return s.db().read([&](soci::session& db) {
    std::vector<std::string> tables;
    std::string name;
    soci::statement list =
        s.db().dialect() == db::Dialect::sqlite
            ? (db.prepare << "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name",
               soci::into(name))
            : (db.prepare << "SELECT table_name FROM information_schema.tables "
                             "WHERE table_schema = current_schema() ORDER BY table_name",
               soci::into(name));
    list.execute();
    while (list.fetch()) tables.push_back(name);
    std::string out;
    for (const auto& table : tables) {
      if (table == "idempotency_keys" || table.find("migration") != std::string::npos) continue;
      out += "# " + table + "\n";
      std::vector<std::string> rows;
      soci::rowset<soci::row> all = (db.prepare << "SELECT * FROM " + table);
      for (const auto& row : all) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
          if (row.get_indicator(i) == soci::i_null) {
            line += "NULL|";
            continue;
          }
          switch (row.get_properties(i).get_data_type()) {
            case soci::dt_string:
              line += row.get<std::string>(i);
              break;
            case soci::dt_double:
              line += std::to_string(row.get<double>(i));
              break;
            case soci::dt_integer:
              line += std::to_string(row.get<int>(i));
              break;
            case soci::dt_long_long:
              line += std::to_string(row.get<long long>(i));
              break;
            case soci::dt_unsigned_long_long:
              line += std::to_string(row.get<unsigned long long>(i));
              break;
            default:
              line += "?";
              break;
          }
          line += "|";
        }
        rows.push_back(line);
      }
      std::sort(rows.begin(), rows.end());
      for (const auto& r : rows) out += r + "\n";
    }
    return out;
  });
}

Headers with_key(Headers h, const std::string& key) {
  h.emplace_back("Idempotency-Key", key);
  return h;
}

std::string body_text(const json& body) {
  return body.is_null() ? std::string() : boost::json::serialize(body);
}

TEST_P(Idempotency, EveryWriteRouteAnswersARepeatedKeyWithTheFirstAnswerAndChangesNothingMore) {
  auto& s = svc();
  int covered = 0;
  for (const auto& route : s.routes()) {
    if (!keyed_write(route)) continue;
    std::string name = std::string(route.method) + " " + route.path;
    // A read sent by POST for its large body: its answer is a file, rendered again each time.
    if (name == "POST /api/reports/export-pdf") continue;
    SCOPED_TRACE(name);
    auto fixture = fixtures().find(name);
    if (fixture == fixtures().end()) {
      ADD_FAILURE() << "a write route without a request in this test's table: " << name;
      continue;
    }
    World x = world(s);
    Call call = fixture->second(x);
    std::string key = "retry-" + crypto::uuid_v4();
    auto first = s.request(route.method, call.path, body_text(call.body), with_key(call.headers, key));
    if (first.status >= 300) {
      ADD_FAILURE() << "the table's request for this route fails: " << first.status << " " << first.body;
      continue;
    }
    EXPECT_EQ(first.header("idempotent-replayed"), "");
    auto after_first = snapshot(s);

    auto again = s.request(route.method, call.path, body_text(call.body), with_key(call.headers, key));
    if (name == "POST /api/auth/logout" || name == "PUT /api/auth/password") {
      // The sign-in the key belonged to is gone: the repeat is refused before any key is looked at.
      EXPECT_EQ(again.status, 401) << again.body;
      EXPECT_EQ(snapshot(s), after_first);
      ++covered;
      continue;
    }
    EXPECT_EQ(again.status, first.status);
    if (name == "POST /api/auth/tokens" || name == "POST /api/calendar/feed") {
      // A secret shown once is not kept for repeats: they get the same record without it.
      auto without = first.json().as_object();
      const char* secret = name == "POST /api/auth/tokens" ? "token" : "url";
      std::string shown(without.at(secret).as_string());
      without.erase(secret);
      EXPECT_EQ(again.json(), json(without));
      int stored = s.db().read([&](soci::session& db) {
        int n = 0;
        std::string pattern = "%" + shown + "%";
        db << "SELECT COUNT(*) FROM idempotency_keys WHERE body LIKE :p", soci::into(n), soci::use(pattern);
        return n;
      });
      EXPECT_EQ(stored, 0) << "a kept answer holds the secret";
    } else {
      EXPECT_EQ(again.body, first.body);
    }
    EXPECT_EQ(again.header("content-type"), first.header("content-type"));
    EXPECT_EQ(again.header("idempotent-replayed"), "true");
    EXPECT_EQ(snapshot(s), after_first) << "the repeated request changed the data";

    // The same key for something else is refused, and changes nothing either.
    std::string other = call.body.is_null() ? "{}" : body_text(call.body) + " ";
    auto different = s.request(route.method, call.path, other, with_key(call.headers, key));
    EXPECT_EQ(different.status, 422) << different.body;
    EXPECT_EQ(different.json().at("statusMessage"), "This Idempotency-Key was used for a different request.");
    EXPECT_EQ(snapshot(s), after_first);
    ++covered;
  }
  EXPECT_GT(covered, 46);
}

TEST_P(Idempotency, AStartSentTwiceWithOneKeyStartsOneEntryAndAFreshKeyStartsAnother) {
  auto& s = svc();
  Account a = sign_up(s);
  auto start = [&](const std::string& key) {
    return s.request("POST", "/api/time-entries/start", json{{"description", "call"}},
                     with_key(a.auth(), key));
  };
  auto first = start("start-1");
  ASSERT_EQ(first.status, 200) << first.body;
  auto second = start("start-1");
  EXPECT_EQ(second.body, first.body);
  EXPECT_EQ(s.request("GET", "/api/time-entries", "", a.auth()).json().at("total"), 1);
  // The key is the caller's own: another user's same key is a new request.
  Account b = sign_up(s);
  auto theirs = s.request("POST", "/api/time-entries/start", json{{"description", "call"}},
                          with_key(b.auth(), "start-1"));
  EXPECT_EQ(theirs.status, 200);
  EXPECT_NE(theirs.json().at("id"), first.json().at("id"));
  ASSERT_EQ(start("start-2").status, 200);
  EXPECT_EQ(s.request("GET", "/api/time-entries", "", a.auth()).json().at("total"), 2);
}

TEST_P(Idempotency, TwoRequestsAtOnceWithOneKeyMakeOneChange) {
  auto& s = svc();
  for (int round = 0; round < 4; ++round) {
    Account a = sign_up(s);
    auto send = [&] {
      return s.request("POST", "/api/tags", json{{"name", "together"}}, with_key(a.auth(), "same"));
    };
    auto one = std::async(std::launch::async, send), two = std::async(std::launch::async, send);
    auto r1 = one.get(), r2 = two.get();
    EXPECT_EQ(r1.status, 201) << r1.body;
    EXPECT_EQ(r2.status, 201) << r2.body;
    EXPECT_EQ(r1.body, r2.body);
    EXPECT_EQ(s.request("GET", "/api/tags", "", a.auth()).json().as_array().size(), 1u);
  }
}

TEST_P(Idempotency, FailuresAreNotKeptAndMalformedKeysAreRefused) {
  auto& s = svc();
  Account a = sign_up(s);
  // No timer runs: the stop fails, and the same key works once there is one to stop.
  EXPECT_EQ(s.request("POST", "/api/time-entries/stop", "", with_key(a.auth(), "stop")).status, 404);
  ASSERT_EQ(s.request("POST", "/api/time-entries/start", "", a.auth()).status, 200);
  auto stopped = s.request("POST", "/api/time-entries/stop", "", with_key(a.auth(), "stop"));
  EXPECT_EQ(stopped.status, 200) << stopped.body;
  EXPECT_EQ(s.request("POST", "/api/time-entries/stop", "", with_key(a.auth(), "stop")).body, stopped.body);

  for (const std::string& bad :
       {std::string(201, 'k'), std::string("caf\xc3\xa9"), std::string("tab\there")}) {
    auto r = s.request("POST", "/api/tags", json{{"name", "x"}}, with_key(a.auth(), bad));
    EXPECT_EQ(r.status, 400) << bad << ": " << r.body;
  }
  EXPECT_EQ(
      s.request("POST", "/api/tags", json{{"name", "y"}}, with_key(a.auth(), std::string(200, '~'))).status,
      201);
  EXPECT_EQ(s.request("GET", "/api/tags", "", a.auth()).json().as_array().size(), 1u);
}

TEST_P(Idempotency, AKeyClaimedByAHandlerOutsideOneTransactionIsBusyUntilAnsweredOrAbandoned) {
  auto& s = svc();
  Account a = sign_up(s);
  std::string body = R"({"name":"Renamed"})";
  std::string fingerprint = crypto::sha256_hex("PUT\n/api/auth/me\n\n" + body);
  auto claim = [&](Millis at) {
    s.db().write([&](soci::session& db) {
      db << "DELETE FROM idempotency_keys WHERE user_id = :u", soci::use(a.id);
      db << "INSERT INTO idempotency_keys (user_id, idempotency_key, fingerprint, status, content_type, "
            "headers, body, "
            "created_at) VALUES (:u, 'busy', :f, 0, '', '[]', '', :t)",
          soci::use(a.id), soci::use(fingerprint), soci::use(at);
    });
  };
  claim(now_ms() - 1000);
  auto busy = s.request("PUT", "/api/auth/me", body, with_key(a.auth(), "busy"));
  EXPECT_EQ(busy.status, 409) << busy.body;
  EXPECT_EQ(s.request("GET", "/api/auth/me", "", a.auth()).json().at("user").at("name"), "Test User");
  // The request that claimed it never finished (its process ended): the key is taken over.
  claim(now_ms() - 11 * 60 * 1000);
  auto taken = s.request("PUT", "/api/auth/me", body, with_key(a.auth(), "busy"));
  EXPECT_EQ(taken.status, 200) << taken.body;
  EXPECT_EQ(s.request("GET", "/api/auth/me", "", a.auth()).json().at("user").at("name"), "Renamed");
  EXPECT_EQ(s.request("PUT", "/api/auth/me", body, with_key(a.auth(), "busy")).header("idempotent-replayed"),
            "true");
}

TEST_P(Idempotency, AKeyIsForgottenAfterADay) {
  auto& s = svc();
  Account a = sign_up(s);
  auto send = [&] {
    return s.request(
        "POST", "/api/time-entries",
        json{
            {"description", "d"}, {"startTime", "2024-03-04T09:00:00Z"}, {"endTime", "2024-03-04T10:00:00Z"}},
        with_key(a.auth(), "daily"));
  };
  ASSERT_EQ(send().status, 201);
  s.db().write([&](soci::session& db) {
    db << "UPDATE idempotency_keys SET created_at = created_at - 86400001 WHERE user_id = :u",
        soci::use(a.id);
  });
  EXPECT_EQ(send().status, 201);
  EXPECT_EQ(s.request("GET", "/api/time-entries", "", a.auth()).json().at("total"), 2);
  long long kept = s.db().read([&](soci::session& db) {
    long long n = 0;
    db << "SELECT COUNT(*) FROM idempotency_keys WHERE user_id = :u", soci::into(n), soci::use(a.id);
    return n;
  });
  EXPECT_EQ(kept, 1) << "the expired answer is deleted when the key is taken again";
}

TEST_P(Idempotency, TheOpenApiDocumentNamesTheHeaderOnEveryWrite) {
  auto doc = svc().request("GET", "/api/openapi.json").json();
  auto has_key = [&](const std::string& path, const std::string& method) {
    for (const auto& p : doc.at("paths").at(path).at(method).at("parameters").as_array())
      if (p.at("name") == "Idempotency-Key") return true;
    return false;
  };
  EXPECT_TRUE(has_key("/api/time-entries/start", "post"));
  EXPECT_TRUE(has_key("/api/time-entries/{id}", "delete"));
  EXPECT_FALSE(has_key("/api/time-entries", "get"));
  EXPECT_FALSE(has_key("/api/auth/login", "post"));
}

INSTANTIATE_TEST_SUITE_P(Backends, Idempotency, ::testing::ValuesIn(backends()));

}  // namespace
}  // namespace chronavel::testing
