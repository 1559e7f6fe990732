// Idempotency-Key over every signed-in write of the route table: a request sent again with its
// key gets the first answer and changes nothing more, whatever the route.
#include <functional>
#include <future>
#include <regex>

#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "write_fixtures.hpp"

namespace chronavel::testing {
namespace {

// The fixture is run once for each backend listed by backends(), through the INSTANTIATE line at
// the end of the file.
class Idempotency : public BackendTest {};

// Every row of every table the service keeps, as text: two equal snapshots mean no change.
// The kept answers themselves are left out, as are the migrations' own bookkeeping.
std::string snapshot(TestService& s) {
  // Mail still pending from the previous request is waited for first, so work that finishes after
  // the request cannot make two snapshots differ.
  s.wait_for_mail();
  return s.db().read([&](soci::session& db) {
    std::vector<std::string> tables;
    std::string name;
    // The list of tables depends on the dialect: sqlite_master for SQLite, and information_schema
    // limited to the current schema for the other backend, both sorted by name.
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
      // The match on "migration" is a substring test, so any table whose name contains that word
      // is left out too.
      if (table == "idempotency_keys" || table.find("migration") != std::string::npos) continue;
      out += "# " + table + "\n";
      std::vector<std::string> rows;
      // The table name comes from the database catalogue, not from a request, and is joined
      // straight into the SQL text.
      soci::rowset<soci::row> all = (db.prepare << "SELECT * FROM " + table);
      for (const auto& row : all) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
          // A null cell is written as NULL| so that it can never be confused with an empty string.
          if (row.get_indicator(i) == soci::i_null) {
            line += "NULL|";
            continue;
          }
          // Each cell is turned into text by the type the driver reports. Types outside this
          // switch, dates for example, all become "?", so a change in such a column does not show
          // up in the snapshot.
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
      // Rows are sorted so that the snapshot does not depend on the order in which the database
      // returns them.
      std::sort(rows.begin(), rows.end());
      for (const auto& r : rows) out += r + "\n";
    }
    return out;
  });
}

// The headers are taken by value, so the fixture's own list stays as it was for the next request
// made with it.
Headers with_key(Headers h, const std::string& key) {
  h.emplace_back("Idempotency-Key", key);
  return h;
}

std::string body_text(const json& body) {
  // A null body is sent as an empty request body, not as the text "null".
  return body.is_null() ? std::string() : boost::json::serialize(body);
}

TEST_P(Idempotency, EveryWriteRouteAnswersARepeatedKeyWithTheFirstAnswerAndChangesNothingMore) {
  auto& s = svc();
  int covered = 0;
  // Every route in the service's table is visited; keyed_write picks out the ones this test has to
  // cover.
  for (const auto& route : s.routes()) {
    if (!keyed_write(route)) continue;
    std::string name = std::string(route.method) + " " + route.path;
    // A read sent by POST for its large body: its answer is a file, rendered again each time.
    if (name == "POST /api/reports/export-pdf") continue;
    SCOPED_TRACE(name);
    // fixtures() maps "METHOD path" to a builder of the request. A write route missing from that
    // table counts as a failure, so every new write route needs an entry there.
    auto fixture = fixtures().find(name);
    if (fixture == fixtures().end()) {
      ADD_FAILURE() << "a write route without a request in this test's table: " << name;
      continue;
    }
    // A fresh World is built for each route, so each write acts on data of its own.
    World x = world(s);
    Call call = fixture->second(x);
    // Each route gets a unique key, so an answer kept for one route can never be replayed for
    // another.
    std::string key = "retry-" + crypto::uuid_v4();
    auto first = s.request(route.method, call.path, body_text(call.body), with_key(call.headers, key));
    // A first request that does not succeed is reported and not counted, because there would be no
    // kept answer to compare against.
    if (first.status >= 300) {
      ADD_FAILURE() << "the table's request for this route fails: " << first.status << " " << first.body;
      continue;
    }
    EXPECT_EQ(first.header("idempotent-replayed"), "");
    // The state after the first answer is the baseline that every later request must leave
    // unchanged.
    auto after_first = snapshot(s);

    auto again = s.request(route.method, call.path, body_text(call.body), with_key(call.headers, key));
    // Logout and password change end the sign-in that the key belongs to, so their repeat is
    // checked only for a 401 and no change.
    if (name == "POST /api/auth/logout" || name == "PUT /api/auth/password") {
      // The sign-in the key belonged to is gone: the repeat is refused before any key is looked at.
      EXPECT_EQ(again.status, 401) << again.body;
      EXPECT_EQ(snapshot(s), after_first);
      ++covered;
      continue;
    }
    // The replay must match the first answer in status, body and content type, and must carry
    // idempotent-replayed: true.
    EXPECT_EQ(again.status, first.status);
    EXPECT_EQ(again.body, first.body);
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
  // More than 46 routes must have passed the whole check, so the loop cannot succeed by skipping
  // most of the table.
  EXPECT_GT(covered, 46);
}

TEST_P(Idempotency, AStartSentTwiceWithOneKeyStartsOneEntryAndAFreshKeyStartsAnother) {
  auto& s = svc();
  Account a = sign_up(s);
  // Each call starts a timer described "call" under the key it is given, signed in as user a.
  auto start = [&](const std::string& key) {
    return s.request("POST", "/api/time-entries/start", json{{"description", "call"}},
                     with_key(a.auth(), key));
  };
  auto first = start("start-1");
  ASSERT_EQ(first.status, 200) << first.body;
  auto second = start("start-1");
  EXPECT_EQ(second.body, first.body);
  // The repeat with start-1 added no entry, so the list still totals one.
  EXPECT_EQ(s.request("GET", "/api/time-entries", "", a.auth()).json().at("total"), 1);
  // The key is the caller's own: another user's same key is a new request.
  Account b = sign_up(s);
  // User b reusing the string start-1 gets a fresh 200 and an entry with a different id, because
  // keys are kept per user.
  auto theirs = s.request("POST", "/api/time-entries/start", json{{"description", "call"}},
                          with_key(b.auth(), "start-1"));
  EXPECT_EQ(theirs.status, 200);
  EXPECT_NE(theirs.json().at("id"), first.json().at("id"));
  // A new key from user a is a new request, which makes a second entry.
  ASSERT_EQ(start("start-2").status, 200);
  EXPECT_EQ(s.request("GET", "/api/time-entries", "", a.auth()).json().at("total"), 2);
}

TEST_P(Idempotency, TwoRequestsAtOnceWithOneKeyMakeOneChange) {
  auto& s = svc();
  // Each of the four rounds signs up a new account, so the key "same" is unused every time.
  for (int round = 0; round < 4; ++round) {
    Account a = sign_up(s);
    auto send = [&] {
      return s.request("POST", "/api/tags", json{{"name", "together"}}, with_key(a.auth(), "same"));
    };
    // std::launch::async puts each request on its own thread, so the two can overlap inside the
    // service.
    auto one = std::async(std::launch::async, send), two = std::async(std::launch::async, send);
    auto r1 = one.get(), r2 = two.get();
    EXPECT_EQ(r1.status, 201) << r1.body;
    EXPECT_EQ(r2.status, 201) << r2.body;
    // Both must be 201 with equal bodies, so the one that loses the race may not be answered with
    // the 409 that a busy key gets.
    EXPECT_EQ(r1.body, r2.body);
    // Only one tag exists, whichever of the two requests did the work.
    EXPECT_EQ(s.request("GET", "/api/tags", "", a.auth()).json().as_array().size(), 1u);
  }
}

TEST_P(Idempotency, FailuresAreNotKeptAndMalformedKeysAreRefused) {
  auto& s = svc();
  Account a = sign_up(s);
  // No timer runs: the stop fails, and the same key works once there is one to stop.
  EXPECT_EQ(s.request("POST", "/api/time-entries/stop", "", with_key(a.auth(), "stop")).status, 404);
  // This start carries no key, so it uses nothing that the stop requests depend on.
  ASSERT_EQ(s.request("POST", "/api/time-entries/start", "", a.auth()).status, 200);
  auto stopped = s.request("POST", "/api/time-entries/stop", "", with_key(a.auth(), "stop"));
  EXPECT_EQ(stopped.status, 200) << stopped.body;
  // The third stop under the same key is a replay: its body equals the successful stop's.
  EXPECT_EQ(s.request("POST", "/api/time-entries/stop", "", with_key(a.auth(), "stop")).body, stopped.body);

  // Three malformed keys: 201 characters long, containing non-ASCII bytes, and containing a tab.
  // Each must be refused with 400 before any tag is made.
  for (const std::string& bad :
       {std::string(201, 'k'), std::string("caf\xc3\xa9"), std::string("tab\there")}) {
    auto r = s.request("POST", "/api/tags", json{{"name", "x"}}, with_key(a.auth(), bad));
    EXPECT_EQ(r.status, 400) << bad << ": " << r.body;
  }
  // A key of exactly 200 characters, all '~', is accepted, which places the length limit at 200.
  EXPECT_EQ(
      s.request("POST", "/api/tags", json{{"name", "y"}}, with_key(a.auth(), std::string(200, '~'))).status,
      201);
  // Only tag "y" exists, so none of the refused requests created anything.
  EXPECT_EQ(s.request("GET", "/api/tags", "", a.auth()).json().as_array().size(), 1u);
}

TEST_P(Idempotency, AKeyClaimedByAHandlerOutsideOneTransactionIsBusyUntilAnsweredOrAbandoned) {
  auto& s = svc();
  Account a = sign_up(s);
  std::string body = R"({"name":"Renamed"})";
  // The fingerprint is the SHA-256 hex of the method, the path, an empty line and the raw body,
  // joined by newlines. It must match what the service computes, or the planted row would count as
  // a different request and give 422 instead of 409.
  std::string fingerprint = crypto::sha256_hex("PUT\n/api/auth/me\n\n" + body);
  // Each claim first removes every key row of the user, then plants "busy" with status 0 and an
  // empty answer, dated at the given time.
  auto claim = [&](Millis at) {
    s.db().write([&](soci::session& db) {
      db << "DELETE FROM idempotency_keys WHERE user_id = :u", soci::use(a.id);
      db << "INSERT INTO idempotency_keys (user_id, idempotency_key, fingerprint, status, content_type, "
            "headers, body, "
            "created_at) VALUES (:u, 'busy', :f, 0, '', '[]', '', :t)",
          soci::use(a.id), soci::use(fingerprint), soci::use(at);
    });
  };
  // A claim one second old is live: the request gets 409 and the name stays unchanged.
  claim(now_ms() - 1000);
  auto busy = s.request("PUT", "/api/auth/me", body, with_key(a.auth(), "busy"));
  EXPECT_EQ(busy.status, 409) << busy.body;
  EXPECT_EQ(s.request("GET", "/api/auth/me", "", a.auth()).json().at("user").at("name"), "Test User");
  // The request that claimed it never finished (its process ended): the key is taken over.
  claim(now_ms() - 11 * 60 * 1000);
  auto taken = s.request("PUT", "/api/auth/me", body, with_key(a.auth(), "busy"));
  EXPECT_EQ(taken.status, 200) << taken.body;
  EXPECT_EQ(s.request("GET", "/api/auth/me", "", a.auth()).json().at("user").at("name"), "Renamed");
  // Once the request that took the key over has finished, its answer is kept like any other and
  // replayed.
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
    // Moving created_at back by 86400001 ms puts the kept answer one millisecond past a day old.
    db << "UPDATE idempotency_keys SET created_at = created_at - 86400001 WHERE user_id = :u",
        soci::use(a.id);
  });
  // The expired key no longer replays: the same request creates a second entry.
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
  // at() throws when the path, the method or the parameters list is missing, which fails the test
  // rather than returning false.
  auto has_key = [&](const std::string& path, const std::string& method) {
    for (const auto& p : doc.at("paths").at(path).at(method).at("parameters").as_array())
      if (p.at("name") == "Idempotency-Key") return true;
    return false;
  };
  EXPECT_TRUE(has_key("/api/time-entries/start", "post"));
  EXPECT_TRUE(has_key("/api/time-entries/{id}", "delete"));
  EXPECT_FALSE(has_key("/api/time-entries", "get"));
  // Login is a write that takes no key, since it is not made by a signed-in user.
  EXPECT_FALSE(has_key("/api/auth/login", "post"));
}

// One instance of the suite runs for each backend name returned by backends().
INSTANTIATE_TEST_SUITE_P(Backends, Idempotency, ::testing::ValuesIn(backends()));

}  // namespace
}  // namespace chronavel::testing
