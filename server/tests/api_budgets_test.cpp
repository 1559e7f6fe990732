// Project budgets over real HTTP on both databases: what a budget accepts, how much of it is
// used, the alerts at each threshold (each once per period, also from two services at once)
// and the stop at 100 % for members.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "test_support.hpp"

namespace chronavel::testing {
namespace {

using json = boost::json::value;
namespace fs = std::filesystem;

// A team workspace: its owner, an admin, a member and a viewer.
struct Team {
  // w is the id of the workspace the owner creates; the other three join it with the roles their
  // names give.
  Account owner, admin, member, viewer;
  std::string w;
};

// The slug takes the first 8 characters of a fresh UUID, so several teams on one database get
// distinct slugs. The status is checked with EXPECT because gtest's ASSERT cannot be used in a
// function that returns a value.
Team make_team(TestService& s) {
  Team t{sign_up(s, "Olga Owner"),
         sign_up(s, "Adam Admin"),
         sign_up(s, "Mia Member"),
         sign_up(s, "Vic Viewer"),
         {}};
  auto r =
      s.request("POST", "/api/workspaces",
                json{{"name", "Agency"}, {"slug", "a-" + crypto::uuid_v4().substr(0, 8)}}, t.owner.auth());
  EXPECT_EQ(r.status, 201) << r.body;
  t.w = std::string(r.json().at("id").as_string());
  add_member(s, t.w, t.admin.id, "admin");
  add_member(s, t.w, t.member.id, "member");
  add_member(s, t.w, t.viewer.id, "viewer");
  return t;
}

std::string iso(Millis at) {
  return format_iso8601(at);
}

// Mails of the services' outboxes to `email` whose subject holds `text`.
int mails(const std::vector<const TestService*>& services, const std::string& email,
          const std::string& text) {
  int n = 0;
  for (const auto* s : services) {
    s->wait_for_mail();
    fs::path outbox = fs::path(s->data_dir()) / "outbox";
    if (!fs::exists(outbox)) continue;
    for (const auto& entry : fs::directory_iterator(outbox)) {
      std::ifstream in(entry.path());
      std::stringstream ss;
      ss << in.rdbuf();
      auto mail = ss.str();
      if (mail.find("To: <" + email + ">") != std::string::npos &&
          mail.find("Subject: " + text + "\r\n") != std::string::npos)
        ++n;
    }
  }
  return n;
}

// The texts of the person's budget notifications, oldest first.
std::vector<std::string> alerts_of(const TestService& s, const Account& who) {
  // Each budget notification is put at the front, so the list comes out in reverse of the
  // response's order. Notifications of other kinds are dropped.
  auto r = s.request("GET", "/api/notifications", "", who.auth());
  EXPECT_EQ(r.status, 200) << r.body;
  std::vector<std::string> out;
  auto box = r.json();
  for (const auto& n : box.at("items").as_array())
    if (n.at("kind") == "budget") out.insert(out.begin(), std::string(n.at("text").as_string()));
  return out;
}

class Budgets : public BackendTest {
 protected:
  // Creates the project as the owner with the given budget JSON and returns its id.
  std::string project(const Team& t, const std::string& name, const json& budget) {
    return create(t.owner, "/api/projects", json{{"name", name}, {"budget", budget}}, t.w);
  }
  // Posts an entry of `seconds` starting at `start`. The end is in milliseconds, e.g. 3600 seconds
  // gives an end 3,600,000 ms later.
  Reply entry(const Account& who, const std::string& w, const std::string& project_id, Millis start,
              long long seconds) {
    return svc().request(
        "POST", "/api/time-entries",
        json{{"projectId", project_id}, {"startTime", iso(start)}, {"endTime", iso(start + seconds * 1000)}},
        who.in(w));
  }
};

// Holds one request and its outcome: refusals compare statusMessage, and accepted budgets compare
// the answered JSON.
struct BudgetCase {
  const char* name;
  const char* budget;  // JSON
  int status;
  const char* message_or_answer;  // the refusal, or the budget as answered
};

TEST_P(Budgets, ABudgetIsCheckedAndAnsweredWithItsDefaults) {
  auto t = make_team(svc());
  // Defaults fill in period total, alerts at 50, 80 and 100, and no hard limit. Given alerts come
  // back sorted with repeats dropped, e.g. [90,25,90] becomes [25,90]. The hours ceiling is 100000
  // × 3600 = 360000000 seconds, so 360000001 is refused.
  std::vector<BudgetCase> cases = {
      {"hours with defaults", R"({"kind":"hours","amount":7200})", 201,
       R"({"kind":"hours","amount":7200,"period":"total","alertAt":[50,80,100],"hardLimit":false})"},
      {"money per month, own alerts sorted",
       R"({"kind":"money","amount":400000,"period":"month","alertAt":[90,25,90],"hardLimit":true})", 201,
       R"({"kind":"money","amount":400000,"period":"month","alertAt":[25,90],"hardLimit":true})"},
      {"no alerts", R"({"kind":"hours","amount":60,"alertAt":[]})", 201,
       R"({"kind":"hours","amount":60,"period":"total","alertAt":[],"hardLimit":false})"},
      {"none", "null", 201, "null"},
      {"not an object", "7200", 400, "budget must be an object or null."},
      {"unknown kind", R"({"kind":"days","amount":3})", 400, R"(budget.kind must be "hours" or "money".)"},
      {"no amount", R"({"kind":"hours"})", 400,
       "budget.amount must be a whole number of seconds above 0 and at most 100000 hours."},
      {"zero", R"({"kind":"hours","amount":0})", 400,
       "budget.amount must be a whole number of seconds above 0 and at most 100000 hours."},
      {"fraction", R"({"kind":"money","amount":12.5})", 400,
       "budget.amount must be a whole number of minor units above 0."},
      {"too many hours", R"({"kind":"hours","amount":360000001})", 400,
       "budget.amount must be a whole number of seconds above 0 and at most 100000 hours."},
      {"unknown period", R"({"kind":"hours","amount":60,"period":"week"})", 400,
       R"(budget.period must be "total" or "month".)"},
      {"alert of 0", R"({"kind":"hours","amount":60,"alertAt":[0]})", 400,
       "Each of budget.alertAt must be a whole percentage from 1 to 1000."},
      {"alerts not a list", R"({"kind":"hours","amount":60,"alertAt":"50"})", 400,
       "budget.alertAt must be a list of at most 10 percentages."},
      {"hardLimit as text", R"({"kind":"hours","amount":60,"hardLimit":"yes"})", 400,
       "budget.hardLimit must be true or false."},
  };
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Built as text so each budget, including a bare null or 7200, is inserted verbatim. The names
    // P0, P1 and so on differ, so no case fails on a taken name.
    auto body = R"({"name":"P)" + std::to_string(i++) + R"(","budget":)" + c.budget + "}";
    auto r = svc().request("POST", "/api/projects", body, t.owner.in(t.w));
    ASSERT_EQ(r.status, c.status) << r.body;
    if (c.status >= 400) {
      EXPECT_EQ(r.json().at("statusMessage"), c.message_or_answer);
      continue;
    }
    EXPECT_EQ(r.json().at("budget"), boost::json::parse(c.message_or_answer));
    auto id = std::string(r.json().at("id").as_string());
    // A member reads the same budget the owner set.
    EXPECT_EQ(svc().request("GET", "/api/projects/" + id, "", t.member.in(t.w)).json().at("budget"),
              boost::json::parse(c.message_or_answer));
  }
  // A change of other fields keeps the budget; null removes it; members cannot set one.
  auto p = project(t, "Kept", json{{"kind", "hours"}, {"amount", 3600}});
  // The PUT names no budget, and the amount survives it.
  auto renamed = svc().request("PUT", "/api/projects/" + p, json{{"name", "Kept too"}}, t.owner.in(t.w));
  EXPECT_EQ(renamed.json().at("budget").at("amount"), 3600);
  // Members are refused; an admin may then remove the budget.
  EXPECT_EQ(svc().request("PUT", "/api/projects/" + p, json{{"budget", nullptr}}, t.member.in(t.w)).status,
            403);
  auto removed = svc().request("PUT", "/api/projects/" + p, json{{"budget", nullptr}}, t.admin.in(t.w));
  EXPECT_TRUE(removed.json().at("budget").is_null());
  // Without a budget, the project reports no usage.
  EXPECT_TRUE(
      svc().request("GET", "/api/projects/" + p, "", t.owner.in(t.w)).json().at("budgetUsage").is_null());
}

TEST_P(Budgets, EntriesOfOneHourPointSevenAndPointFiveAlertAtFiftyEightyAndAHundredEachOnce) {
  auto t = make_team(svc());
  // The 2h budget is 7200 seconds. 3600 reaches 50 %, adding 2520 makes 6120 (85 %) and passes 80,
  // and 1800 more makes 7920 (110 %) and passes 100.
  auto p = project(t, "Acme Website", json{{"kind", "hours"}, {"amount", 7200}});
  Millis day = *parse_iso8601("2026-03-02T09:00:00Z");
  const std::string a50 = "Acme Website has used 50% of its 2h budget",
                    a80 = "Acme Website has used 80% of its 2h budget",
                    a100 = "Acme Website has used 100% of its 2h budget";

  // Entries start an hour apart at day, day+1h, day+2h and day+3h, so none overlap.
  ASSERT_EQ(entry(t.member, t.w, p, day, 3600).status, 201);
  EXPECT_EQ(alerts_of(svc(), t.owner), (std::vector<std::string>{a50}));
  ASSERT_EQ(entry(t.member, t.w, p, day + 3'600'000, 2520).status, 201);
  EXPECT_EQ(alerts_of(svc(), t.owner), (std::vector<std::string>{a50, a80}));
  ASSERT_EQ(entry(t.member, t.w, p, day + 7'200'000, 1800).status, 201);
  // More time, and an edit, cross nothing new.
  auto more = entry(t.member, t.w, p, day + 10'800'000, 600);
  ASSERT_EQ(more.status, 201);
  auto id = std::string(more.json().at("id").as_string());
  // Sets the end 20 minutes after the fourth entry's start, lengthening it from 600 to 1200
  // seconds.
  ASSERT_EQ(svc()
                .request("PUT", "/api/time-entries/" + id,
                         json{{"endTime", iso(day + 10'800'000 + 1'200'000)}}, t.member.in(t.w))
                .status,
            200);

  // The owner and the admin each receive every alert once, both in the app and by mail.
  for (const auto* who : {&t.owner, &t.admin}) {
    SCOPED_TRACE(who->email);
    EXPECT_EQ(alerts_of(svc(), *who), (std::vector<std::string>{a50, a80, a100}));
    for (const auto& text : {a50, a80, a100}) EXPECT_EQ(mails({&svc()}, who->email, text), 1) << text;
  }
  // Members and viewers are not told.
  for (const auto* who : {&t.member, &t.viewer}) {
    EXPECT_TRUE(alerts_of(svc(), *who).empty());
    EXPECT_EQ(mails({&svc()}, who->email, a50), 0);
  }

  // 9120 seconds used of 7200 is 126.7 percent at one decimal and 1920 over. A total budget has no
  // period start.
  auto used = 3600 + 2520 + 1800 + 1200;
  auto one = svc().request("GET", "/api/projects/" + p, "", t.member.in(t.w));
  ASSERT_EQ(one.status, 200) << one.body;
  EXPECT_EQ(one.json().at("budgetUsage"),
            boost::json::parse(
                R"({"used":)" + std::to_string(used) +
                R"(,"limit":7200,"percent":126.7,"remaining":-1920,"period":"total","periodStart":null})"));
  // The stats answer is keyed by project id and must report the same usage as the single project.
  auto stats = svc().request("GET", "/api/projects/stats", "", t.member.in(t.w));
  EXPECT_EQ(stats.json().at(p).at("budgetUsage"), one.json().at("budgetUsage"));
}

TEST_P(Budgets, AMoneyBudgetCountsBillableEarningsAndARateChangeAlerts) {
  auto t = make_team(svc());
  // The budget is 400000 minor units, 4,000.00, and alerts only at 50 %.
  auto p = project(t, "Retainer", json{{"kind", "money"}, {"amount", 400000}, {"alertAt", {50}}});
  // The first entry runs ten hours (36,000,000 ms) from day; the second adds two unbilled hours,
  // up to 43,200,000 ms.
  Millis day = *parse_iso8601("2026-03-02T09:00:00Z");
  // Ten billable hours, and two that are not billable.
  auto billable = svc().request(
      "POST", "/api/time-entries",
      json{{"projectId", p}, {"billable", true}, {"startTime", iso(day)}, {"endTime", iso(day + 36'000'000)}},
      t.owner.in(t.w));
  ASSERT_EQ(billable.status, 201) << billable.body;
  auto unpaid = svc().request("POST", "/api/time-entries",
                              json{{"projectId", p},
                                   {"billable", false},
                                   {"startTime", iso(day + 36'000'000)},
                                   {"endTime", iso(day + 43'200'000)}},
                              t.owner.in(t.w));
  ASSERT_EQ(unpaid.status, 201) << unpaid.body;
  // No rate exists yet, so the billable hours earn nothing and no alert fires.
  EXPECT_TRUE(alerts_of(svc(), t.owner).empty());
  // At 250.00 an hour the ten hours earn 2,500.00 of the 4,000.00: past 50 %.
  auto rate = svc().request("POST", "/api/projects/" + p + "/rate",
                            json{{"rate", 25000}, {"effectiveFrom", "2026-01-01"}}, t.owner.in(t.w));
  // The rate is 25000 minor units an hour, effective before the entries, so it applies to them. 10
  // × 25000 = 250000 of 400000 is 62.5 %, and the two unbilled hours add nothing.
  ASSERT_EQ(rate.status, 201) << rate.body;
  // The alert text formats the amount by currency: a euro sign before it for EUR, and the currency
  // code after it otherwise.
  auto currency = std::string(
      svc().request("GET", "/api/projects/" + p, "", t.owner.in(t.w)).json().at("currency").as_string());
  auto text = "Retainer has used 50% of its " +
              (currency == "EUR" ? std::string("€4,000") : "4,000 " + currency) + " budget";
  EXPECT_EQ(alerts_of(svc(), t.owner), std::vector<std::string>{text});
  EXPECT_EQ(mails({&svc()}, t.owner.email, text), 1);
  auto usage = svc().request("GET", "/api/projects/" + p, "", t.owner.in(t.w)).json().at("budgetUsage");
  EXPECT_EQ(usage.at("used"), 250000);
  EXPECT_EQ(usage.at("percent"), 62.5);
}

TEST_P(Budgets, AMonthBudgetStartsAgainNextMonth) {
  auto t = make_team(svc());
  auto p = project(t, "Support",
                   json{{"kind", "hours"}, {"amount", 3600}, {"period", "month"}, {"alertAt", {100}}});
  const std::string full = "Support has used 100% of its 1h budget";
  // Swaps the service's clock for a fixed moment. Restore resets it to now_ms when the test ends,
  // including when an ASSERT returns early, so later tests see real time.
  auto& clock = svc().areas().pipeline.clock;
  struct Restore {
    std::function<Millis()>& c;
    ~Restore() { c = now_ms; }
  } restore{clock};

  clock = [] { return *parse_iso8601("2026-01-20T12:00:00Z"); };
  // January: 3600 + 600 = 4200 seconds, which crosses 100 % once.
  ASSERT_EQ(entry(t.member, t.w, p, *parse_iso8601("2026-01-10T09:00:00Z"), 3600).status, 201);
  ASSERT_EQ(entry(t.member, t.w, p, *parse_iso8601("2026-01-11T09:00:00Z"), 600).status, 201);
  EXPECT_EQ(alerts_of(svc(), t.owner), std::vector<std::string>{full});
  auto january = svc().request("GET", "/api/projects/" + p, "", t.owner.in(t.w)).json().at("budgetUsage");
  EXPECT_EQ(january.at("used"), 4200);
  EXPECT_EQ(january.at("periodStart"), "2026-01-01T00:00:00.000Z");

  // In February the month starts over, with nothing used and the whole 3600 seconds remaining.
  clock = [] { return *parse_iso8601("2026-02-03T12:00:00Z"); };
  auto february = svc().request("GET", "/api/projects/" + p, "", t.owner.in(t.w)).json().at("budgetUsage");
  EXPECT_EQ(february.at("used"), 0);
  EXPECT_EQ(february.at("remaining"), 3600);
  EXPECT_EQ(february.at("periodStart"), "2026-02-01T00:00:00.000Z");
  // 1800 seconds is 50 %, below the only threshold. The second 1800 reaches 100 % and alerts
  // again, because this is a new period.
  ASSERT_EQ(entry(t.member, t.w, p, *parse_iso8601("2026-02-02T09:00:00Z"), 1800).status, 201);
  EXPECT_EQ(alerts_of(svc(), t.owner), std::vector<std::string>{full});
  ASSERT_EQ(entry(t.member, t.w, p, *parse_iso8601("2026-02-02T10:00:00Z"), 1800).status, 201);
  EXPECT_EQ(alerts_of(svc(), t.owner), (std::vector<std::string>{full, full}));
  EXPECT_EQ(mails({&svc()}, t.owner.email, full), 2);
}

TEST_P(Budgets, AMonthBeginsAtMidnightOfTheWorkspacesZone) {
  auto t = make_team(svc());
  auto zone =
      svc().request("PUT", "/api/workspaces/" + t.w, json{{"timeZone", "Europe/Prague"}}, t.owner.auth());
  ASSERT_EQ(zone.status, 200) << zone.body;
  auto p = project(t, "Support",
                   json{{"kind", "hours"}, {"amount", 3600}, {"period", "month"}, {"alertAt", {100}}});
  auto& clock = svc().areas().pipeline.clock;
  struct Restore {
    std::function<Millis()>& c;
    ~Restore() { c = now_ms; }
  } restore{clock};
  // Now falls in February, so only February's entries count.
  clock = [] { return *parse_iso8601("2026-02-10T12:00:00Z"); };
  // 23:30 on 31 January in Prague counts in January; 00:15 on 1 February there (23:15 UTC, still
  // 31 January in UTC) counts in February.
  ASSERT_EQ(entry(t.member, t.w, p, *parse_iso8601("2026-01-31T22:30:00Z"), 3000).status, 201);
  EXPECT_TRUE(alerts_of(svc(), t.owner).empty());
  // This entry is the whole 3600 seconds of February. The first entry runs until 23:20 UTC, yet
  // used is exactly 3600, so it counts only in the month it starts in.
  ASSERT_EQ(entry(t.member, t.w, p, *parse_iso8601("2026-01-31T23:15:00Z"), 3600).status, 201);
  EXPECT_EQ(alerts_of(svc(), t.owner), std::vector<std::string>{"Support has used 100% of its 1h budget"});
  auto usage = svc().request("GET", "/api/projects/" + p, "", t.owner.in(t.w)).json().at("budgetUsage");
  EXPECT_EQ(usage.at("used"), 3600);
  // Midnight on 1 February in Prague is 23:00 UTC on 31 January, since Prague is then one hour
  // ahead.
  EXPECT_EQ(usage.at("periodStart"), "2026-01-31T23:00:00.000Z");
}

struct StopCase {
  const char* name;
  bool hard_limit;
  long long booked;  // seconds already on the project
  const char* who;
  const char* how;  // "start" or "create"
  int status;
};

TEST_P(Budgets, AHardLimitStopsMembersOnceTheBudgetIsUsed) {
  // booked is what the owner has already logged against the 3600-second budget. 3599 leaves it
  // just short of used up, while 3600 and 4000 reach or pass it. Starting a timer answers 200, and
  // creating an entry answers 201.
  std::vector<StopCase> cases = {
      {"member starts on a used-up budget", true, 3600, "member", "start", 409},
      {"member adds an entry to a used-up budget", true, 4000, "member", "create", 409},
      {"member still books below the limit", true, 3599, "member", "create", 201},
      {"admin books past it", true, 3600, "admin", "create", 201},
      {"owner starts past it", true, 3600, "owner", "start", 200},
      {"no hard limit", false, 7200, "member", "start", 200},
  };
  Millis day = *parse_iso8601("2026-03-02T09:00:00Z");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh team and project, so earlier bookings do not carry over.
    auto t = make_team(svc());
    auto p =
        project(t, "Acme Website", json{{"kind", "hours"}, {"amount", 3600}, {"hardLimit", c.hard_limit}});
    // The owner books onto an empty project, so no case's setup is stopped.
    ASSERT_EQ(entry(t.owner, t.w, p, day, c.booked).status, 201);
    const auto& who = std::string(c.who) == "member"  ? t.member
                      : std::string(c.who) == "admin" ? t.admin
                                                      : t.owner;
    auto r = std::string(c.how) == "start"
                 ? svc().request("POST", "/api/time-entries/start", json{{"projectId", p}}, who.in(t.w))
                 : entry(who, t.w, p, day + 86'400'000, 600);
    EXPECT_EQ(r.status, c.status) << r.body;
    // A refused start must also leave no timer running, so the current entry reads as null.
    if (c.status == 409) {
      EXPECT_EQ(r.json().at("statusMessage"), "Acme Website has used its budget.");
      auto running = svc().request("GET", "/api/time-entries/current", "", who.in(t.w));
      EXPECT_EQ(running.body, "null");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, Budgets, ::testing::ValuesIn(backends()));

// Two copies of the service on one PostgreSQL: members write at the same moment through both,
// and every threshold is still sent exactly once.
TEST(BudgetsTwoServices, WritesAtTheSameMomentSendEachAlertOnce) {
  // Fewer than two backends means no PostgreSQL URL was given, and the second service needs one.
  if (backends().size() < 2) GTEST_SKIP() << "needs CHRONAVEL_TEST_POSTGRES_URL";
  TestService a("postgresql");
  Config c;
  c.database_url = a.database_url();
  // b points at a's database, so the two services share rows. Mails are counted across both
  // services below.
  TestService b("postgresql", c);
  auto t = make_team(a);
  std::vector<Account> members{t.member, sign_up(a, "Max"), sign_up(a, "Nia")};
  add_member(a, t.w, members[1].id, "member");
  add_member(a, t.w, members[2].id, "member");
  // 3600 + 2520 + 1800 = 7920 seconds, which passes 50, 80 and 100 % of 7200 whatever order the
  // entries land in.
  const std::vector<long long> lengths{3600, 2520, 1800};
  Millis day = *parse_iso8601("2026-03-02T09:00:00Z");
  // Four rounds, each on a new project, vary which service each member writes through.
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    auto name = "Site " + std::to_string(round);
    auto p = created_id(a.request("POST", "/api/projects",
                                  json{{"name", name}, {"budget", {{"kind", "hours"}, {"amount", 7200}}}},
                                  t.owner.in(t.w)));
    std::vector<std::thread> threads;
    // Each thread counts itself in and spins until all three have, so the requests go out at
    // nearly the same moment.
    std::atomic<int> ready{0};
    // Each thread writes only its own slot, and the slots are read after every thread is joined.
    std::vector<int> statuses(3);
    for (int i = 0; i < 3; ++i)
      threads.emplace_back([&, i] {
        ++ready;
        while (ready < 3) std::this_thread::yield();
        // Thread i uses b when i + round is odd: in round 0 only member 1 goes through b, and in
        // round 1 members 0 and 2 do.
        const auto& svc = (i + round) % 2 ? b : a;
        // Start times are 10,000,000 ms apart, longer than the longest entry, so the entries never
        // overlap.
        statuses[i] = svc.request("POST", "/api/time-entries",
                                  json{{"projectId", p},
                                       {"startTime", iso(day + i * 10'000'000)},
                                       {"endTime", iso(day + i * 10'000'000 + lengths[i] * 1000)}},
                                  members[i].in(t.w))
                          .status;
      });
    for (auto& th : threads) th.join();
    EXPECT_EQ(statuses, (std::vector<int>{201, 201, 201}));
    for (int pct : {50, 80, 100}) {
      auto text = name + " has used " + std::to_string(pct) + "% of its 2h budget";
      for (const auto* who : {&t.owner, &t.admin}) {
        auto texts = alerts_of(a, *who);
        // Each threshold must give exactly one in-app alert, and one mail across both services'
        // outboxes.
        EXPECT_EQ(std::count(texts.begin(), texts.end(), text), 1) << text;
        EXPECT_EQ(mails({&a, &b}, who->email, text), 1) << text;
      }
    }
  }
}

}  // namespace
}  // namespace chronavel::testing
