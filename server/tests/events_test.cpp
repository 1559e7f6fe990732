// Events of committed changes: delivered after the commit, once per committed change, never for
// a change rolled back, and a listener's failure never fails the request. Run through the real
// route pipeline on a real SQLite database.
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>
#include <sqlite3.h>

#include "access/authentication.hpp"
#include "core/crypto.hpp"
#include "core/errors.hpp"
#include "db/database.hpp"
#include "http/router.hpp"
#include "pipeline/pipeline.hpp"

namespace chronavel {
namespace {

namespace fs = std::filesystem;

// The event type these tests announce; listeners record its id.
struct Saved {
  std::string id;
};

// Each test gets a fresh SQLite file in its own temporary directory, migrated, with a pipeline
// built over it.
class Events : public ::testing::Test {
 protected:
  void SetUp() override {
    crypto::init();
    dir_ = fs::temp_directory_path() / ("chronavel-events-" + crypto::uuid_v4());
    fs::create_directories(dir_);
    db_ = std::make_unique<db::Database>("sqlite://" + (dir_ / "events.db").string(), 2);
    db_->migrate();
    pipeline_ = std::make_unique<Pipeline>(*db_, gate_);
  }
  void TearDown() override {
    // The pipeline is destroyed before the database it was built on. The error_code overload keeps
    // a failed removal from throwing during teardown.
    pipeline_.reset();
    db_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // A write route whose handler is `handler`, called as a client would through the router.
  http::Response call(Endpoint handler, Tx tx = Tx::write) {
    // A fresh router on each call, holding only the probe route with the requested transaction
    // mode.
    http::Router router;
    add_route(router, *pipeline_,
              {{"POST", "/api/probe", Who::anyone, WorkspaceFrom::none, tx}, std::move(handler)});
    http::Request req;
    req.method = "POST";
    req.path = "/api/probe";
    auto match = router.match("POST", "/api/probe");
    auto answer = match.route->admit(req, match.params, false);
    // admit answers with a variant. std::get throws bad_variant_access when it holds no Response,
    // which fails the test.
    return std::get<http::Response>(answer);
  }

  // Ids heard by plain listeners, in delivery order.
  std::vector<std::string> heard;
  fs::path dir_;
  account::Gate gate_{std::chrono::milliseconds(0), {}, false};
  std::unique_ptr<db::Database> db_;
  std::unique_ptr<Pipeline> pipeline_;
};

TEST_F(Events, DeliveredOncePerCommittedChange) {
  pipeline_->events.subscribe<Saved>([this](const Saved& e) { heard.push_back(e.id); });
  struct Case {
    const char* name;
    Tx tx;
    int busy_attempts;  // attempts that fail with a busy database before one commits
    bool fails;         // the handler refuses after announcing: nothing is committed
    std::vector<std::string> expected;
  };
  for (const auto& c : std::vector<Case>{
           {"committed write", Tx::write, 0, false, {"a"}},
           {"write run again after busy answers", Tx::write, 2, false, {"a"}},
           {"refused write", Tx::write, 0, true, {}},
           {"own transaction, announced after its commit", Tx::own, 0, false, {"a"}},
       }) {
    SCOPED_TRACE(c.name);
    heard.clear();
    int attempts = 0;
    // The work lambda can run more than once. attempts counts its runs, and it announces on every
    // run, so a retried write announces several times before its single commit.
    auto handler = [&](Context& ctx) {
      auto work = [&](soci::session& s) {
        ++attempts;
        if (c.tx != Tx::own) ctx.announce(Saved{"a"});
        s << "SELECT 1";
        // The first busy_attempts runs throw a busy error. The later check for busy_attempts + 1
        // runs shows the transaction was run again after each one.
        if (attempts <= c.busy_attempts) throw soci::sqlite3_soci_error("database is locked", SQLITE_BUSY);
        if (c.fails) bad_request("refused");
      };
      // With Tx::own the handler commits on its own and announces afterwards, outside the write.
      if (c.tx == Tx::own) {
        ctx.db.write(work);
        ctx.announce(Saved{"a"});
      } else {
        ctx.tx(work);
      }
      return http::Response::json(boost::json::object{{"ok", true}});
    };
    if (c.fails) {
      EXPECT_THROW(call(handler, c.tx), HttpError);
    } else {
      EXPECT_EQ(call(handler, c.tx).status, 200);
    }
    EXPECT_EQ(attempts, c.busy_attempts + 1);
    // In the busy case three runs announce, yet only one id is heard; a refused write is heard not
    // at all.
    EXPECT_EQ(heard, c.expected);
  }
}

TEST_F(Events, InTransactionListenersWriteWithTheChangeOrNotAtAll) {
  db_->write([](soci::session& s) { s << "CREATE TABLE probe_outbox (id TEXT NOT NULL)"; });
  pipeline_->events.subscribe_in_transaction<Saved>([](soci::session& s, const Saved& e) {
    s << "INSERT INTO probe_outbox (id) VALUES (:id)", soci::use(e.id);
  });
  // Reads at most ten outbox rows in insertion order; soci shrinks the vector to the rows actually
  // fetched.
  auto recorded = [&] {
    return db_->read([](soci::session& s) {
      std::vector<std::string> ids(10);
      s << "SELECT id FROM probe_outbox ORDER BY rowid", soci::into(ids);
      return ids;
    });
  };
  struct Case {
    const char* name;
    int busy_attempts;
    bool fails;
    std::vector<std::string> expected;  // what the outbox holds afterwards, all cases so far
  };
  // The cases share the outbox, so each expected list includes rows from earlier cases. The
  // retried write adds one row after three runs, and the refused write adds none.
  for (const auto& c : std::vector<Case>{
           {"committed write", 0, false, {"a"}},
           {"write run again after busy answers: recorded once", 2, false, {"a", "a"}},
           {"refused write: the record rolls back with it", 0, true, {"a", "a"}},
       }) {
    SCOPED_TRACE(c.name);
    int attempts = 0;
    auto handler = [&](Context& ctx) {
      ctx.tx([&](soci::session&) {
        ++attempts;
        ctx.announce(Saved{"a"});
        if (attempts <= c.busy_attempts) throw soci::sqlite3_soci_error("database is locked", SQLITE_BUSY);
        if (c.fails) bad_request("refused");
      });
      return http::Response::json(boost::json::object{{"ok", true}});
    };
    if (c.fails) {
      EXPECT_THROW(call(handler), HttpError);
    } else {
      EXPECT_EQ(call(handler).status, 200);
    }
    EXPECT_EQ(recorded(), c.expected);
  }
}

TEST_F(Events, AFailingListenerNeitherFailsTheRequestNorSilencesTheOthers) {
  // This listener throws on every event. The request must still answer 200, and the other listener
  // must hear both events in order.
  pipeline_->events.subscribe<Saved>([](const Saved&) { throw std::runtime_error("listener broke"); });
  pipeline_->events.subscribe<Saved>([this](const Saved& e) { heard.push_back(e.id); });
  // Default Tx::write: both events are announced within one committed change.
  auto answer = call([](Context& ctx) {
    ctx.announce(Saved{"first"});
    ctx.announce(Saved{"second"});
    return http::Response::json(boost::json::object{{"ok", true}});
  });
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(heard, (std::vector<std::string>{"first", "second"}));
}

TEST_F(Events, OnlyListenersOfTheEventsTypeHearIt) {
  struct Other {};
  int others = 0;
  pipeline_->events.subscribe<Other>([&](const Other&) { ++others; });
  pipeline_->events.subscribe<Saved>([this](const Saved& e) { heard.push_back(e.id); });
  // publish delivers without any request or transaction, and only by the event's type.
  pipeline_->events.publish(Saved{"x"});
  EXPECT_EQ(others, 0);
  EXPECT_EQ(heard, std::vector<std::string>{"x"});
}

}  // namespace
}  // namespace chronavel
