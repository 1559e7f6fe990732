// Clients of a workspace, projects' clients and the reports' figures per client, over real HTTP.
#include <map>

#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "core/local_time.hpp"
#include "test_support.hpp"

namespace chronavel::testing {
namespace {

using boost::json::value;

// Random name and slug give each call a distinct workspace, so the name check never refuses one.
class ClientsApi : public BackendTest {
 protected:
  std::string team(const Account& owner) {
    auto r = svc().request("POST", "/api/workspaces",
                           value{{"name", "Clients " + crypto::uuid_v4().substr(0, 6)},
                                 {"slug", "clients-" + crypto::uuid_v4().substr(0, 8)}},
                           owner.auth());
    EXPECT_EQ(r.status, 201) << r.body;
    return std::string(r.json().at("id").as_string());
  }
};

TEST_P(ClientsApi, FieldsAreValidatedAndNamesAreUniqueIgnoringCase) {
  auto a = sign_up(svc());
  // Sets the workspace currency to EUR so the new client can be checked for inheriting it.
  svc().request("PUT", "/api/workspaces/" + a.personal_workspace, value{{"currency", "EUR"}}, a.auth());

  // The server trims the name and VAT id, drops the address's trailing newline while keeping inner
  // ones, and upper-cases the country.
  auto made = svc().request("POST", "/api/clients",
                            value{{"name", "  Acme Ltd "},
                                  {"email", "billing@acme.example"},
                                  {"address", "1 Main Street\nSpringfield\n"},
                                  {"country", "cz"},
                                  {"vatId", " CZ12345678 "}},
                            a.auth());
  ASSERT_EQ(made.status, 201) << made.body;
  auto c = made.json();
  EXPECT_EQ(c.at("name"), "Acme Ltd");
  EXPECT_EQ(c.at("address"), "1 Main Street\nSpringfield") << "lines keep their breaks";
  EXPECT_EQ(c.at("country"), "CZ");
  EXPECT_EQ(c.at("vatId"), "CZ12345678");
  EXPECT_EQ(c.at("currency"), "EUR") << "the workspace's currency by default";
  EXPECT_EQ(c.at("archived"), false);
  std::string id(c.at("id").as_string());

  struct Case {
    const char* what;
    value body;
    int status;
    const char* message;
  };
  // Run in order against one workspace: only "100 characters" and "C" are stored, which is why the
  // list below holds three clients. A null message checks the status alone; 101 characters is
  // refused and 100 accepted.
  const std::vector<Case> cases = {
      {"no name", value{{"email", "x@y.cz"}}, 400, nullptr},
      {"blank name", value{{"name", "  "}}, 400, "Client name is required."},
      {"long name", value{{"name", std::string(101, 'n')}}, 400,
       "Client name must be at most 100 characters."},
      {"same name in other case", value{{"name", "ACME LTD"}}, 409,
       "A client named \"Acme Ltd\" already exists."},
      {"bad email", value{{"name", "B"}, {"email", "not-an-address"}}, 400,
       "Please enter a valid email address."},
      {"unknown country", value{{"name", "B"}, {"country", "XX"}}, 400,
       "country must be a two-letter ISO 3166-1 country code such as CZ."},
      {"three-letter country", value{{"name", "B"}, {"country", "CZE"}}, 400, nullptr},
      {"bad currency", value{{"name", "B"}, {"currency", "euro"}}, 400, nullptr},
      {"long address", value{{"name", "B"}, {"address", std::string(1001, 'a')}}, 400, nullptr},
      {"typed wrong", value{{"name", "B"}, {"archived", "yes"}}, 400, nullptr},
      {"100 characters", value{{"name", std::string(100, 'n')}}, 201, nullptr},
      {"empty fields clear", value{{"name", "C"}, {"email", ""}, {"country", nullptr}, {"currency", "USD"}},
       201, nullptr},
  };
  for (const auto& k : cases) {
    auto r = svc().request("POST", "/api/clients", k.body, a.auth());
    EXPECT_EQ(r.status, k.status) << k.what << ": " << r.body;
    if (k.message) {
      EXPECT_EQ(r.json().at("statusMessage"), k.message) << k.what;
    }
  }

  // Renaming to its own name in another case is allowed; fields not sent keep their values.
  auto renamed =
      svc().request("PUT", "/api/clients/" + id, value{{"name", "acme ltd"}, {"archived", true}}, a.auth());
  ASSERT_EQ(renamed.status, 200) << "its own name in another case: " << renamed.body;
  EXPECT_EQ(renamed.json().at("archived"), true);
  EXPECT_EQ(renamed.json().at("email"), "billing@acme.example") << "fields not sent stay";
  // "c" clashes with the stored "C" regardless of case.
  EXPECT_EQ(svc().request("PUT", "/api/clients/" + id, value{{"name", "c"}}, a.auth()).status, 409);

  // The list is sorted by name: "acme ltd", then "C", then the 100-character name.
  auto list = svc().request("GET", "/api/clients", "", a.auth()).json().as_array();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].at("name"), "acme ltd") << "by name";
  EXPECT_EQ(list[1].at("name"), "C");
  EXPECT_EQ(list[1].at("currency"), "USD");

  auto other = sign_up(svc());
  EXPECT_EQ(svc().request("GET", "/api/clients/" + id, "", other.auth()).status, 404);
  EXPECT_EQ(svc().request("PUT", "/api/clients/" + id, value{{"name", "Mine"}}, other.auth()).status, 404);
  // The other account's own list is empty, so clients never leak across workspaces.
  EXPECT_EQ(svc().request("GET", "/api/clients", "", other.auth()).json().as_array().size(), 0u);
}

TEST_P(ClientsApi, EditorsWriteMembersRead) {
  auto owner = sign_up(svc());
  auto w = team(owner);
  auto client = create(owner, "/api/clients", value{{"name", "Globex"}}, w);
  struct Case {
    std::string role;
    int list, create, update, remove;
  };
  // Admins write; members and viewers only read and get 403 on every change.
  for (const auto& k : std::vector<Case>{
           {"admin", 200, 201, 200, 200}, {"member", 200, 403, 403, 403}, {"viewer", 200, 403, 403, 403}}) {
    auto who = sign_up(svc());
    add_member(svc(), w, who.id, k.role);
    EXPECT_EQ(svc().request("GET", "/api/clients", "", who.in(w)).status, k.list) << k.role;
    EXPECT_EQ(svc().request("GET", "/api/clients/" + client, "", who.in(w)).status, k.list) << k.role;
    EXPECT_EQ(svc().request("POST", "/api/clients", value{{"name", k.role}}, who.in(w)).status, k.create)
        << k.role;
    EXPECT_EQ(svc().request("PUT", "/api/clients/" + client, value{{"vatId", k.role}}, who.in(w)).status,
              k.update)
        << k.role;
    // A fresh client for each role, so the admin's delete does not remove the shared client the
    // next role still uses.
    auto spare = create(owner, "/api/clients", value{{"name", "Spare " + k.role}}, w);
    EXPECT_EQ(svc().request("DELETE", "/api/clients/" + spare, "", who.in(w)).status, k.remove) << k.role;
  }
}

TEST_P(ClientsApi, ProjectsNameAClientOfTheirWorkspaceAndForceDeleteKeepsTheirTime) {
  auto a = sign_up(svc());
  const auto& w = a.personal_workspace;
  auto client = create(a, "/api/clients", value{{"name", "Initech"}});
  auto project =
      svc().request("POST", "/api/projects", value{{"name", "Portal"}, {"clientId", client}}, a.auth());
  ASSERT_EQ(project.status, 201) << project.body;
  EXPECT_EQ(project.json().at("clientId"), value(client));
  std::string pid(project.json().at("id").as_string());
  auto loose = create(a, "/api/projects", value{{"name", "Internal"}});
  EXPECT_EQ(svc().request("GET", "/api/projects/" + loose, "", a.auth()).json().at("clientId"), nullptr);

  auto stranger = sign_up(svc());
  auto foreign = create(stranger, "/api/clients", value{{"name", "Foreign"}});
  // Each bad clientId is refused: one from another workspace, an unknown id, and a number.
  for (const value& bad : {value(foreign), value("no-such-client"), value(5)}) {
    auto r = svc().request("PUT", "/api/projects/" + loose, value{{"clientId", bad}}, a.auth());
    EXPECT_EQ(r.status, 400) << bad << " " << r.body;
  }
  EXPECT_EQ(svc().request("GET", "/api/projects/" + loose, "", a.auth()).json().at("clientId"), nullptr);
  EXPECT_EQ(svc()
                .request("PUT", "/api/projects/" + loose, value{{"clientId", client}}, a.auth())
                .json()
                .at("clientId"),
            value(client));
  EXPECT_EQ(svc()
                .request("PUT", "/api/projects/" + loose, value{{"clientId", nullptr}}, a.auth())
                .json()
                .at("clientId"),
            nullptr);

  // 5'400'000 ms is 5400 s of time on the project, which must survive the forced delete.
  insert_entry(svc(), {w, a.id, pid, {}, 1'700'000'000'000, 1'700'000'000'000 + 5'400'000, true, "Work"});
  auto refused = svc().request("DELETE", "/api/clients/" + client, "", a.auth());
  EXPECT_EQ(refused.status, 409);
  EXPECT_EQ(refused.json().at("statusMessage"), "Client has projects.");
  // force accepts only a boolean; "maybe" is a 400 and deletes nothing.
  EXPECT_EQ(svc().request("DELETE", "/api/clients/" + client + "?force=maybe", "", a.auth()).status, 400);
  EXPECT_EQ(svc().request("GET", "/api/clients/" + client, "", a.auth()).status, 200) << "nothing went";

  // A forced delete removes the client and unlinks its projects, whose recorded time stays.
  EXPECT_EQ(svc().request("DELETE", "/api/clients/" + client + "?force=true", "", a.auth()).status, 200);
  EXPECT_EQ(svc().request("GET", "/api/clients/" + client, "", a.auth()).status, 404);
  auto kept = svc().request("GET", "/api/projects/" + pid, "", a.auth());
  ASSERT_EQ(kept.status, 200);
  EXPECT_EQ(kept.json().at("clientId"), nullptr);
  auto stats = svc().request("GET", "/api/projects/stats", "", a.auth()).json();
  EXPECT_EQ(stats.at(pid).at("totalDuration"), 5400) << "the project keeps its time";

  auto unused = create(a, "/api/clients", value{{"name", "Unused"}});
  EXPECT_EQ(svc().request("DELETE", "/api/clients/" + unused, "", a.auth()).status, 200)
      << "a client without projects goes without force";
}

// The figures per client are the figures per project summed, with and without a client filter.
TEST_P(ClientsApi, ReportsFilterByClientAndSumPerClient) {
  auto a = sign_up(svc());
  const auto& w = a.personal_workspace;
  ASSERT_EQ(svc()
                .request("POST", "/api/workspaces/" + w + "/rates",
                         value{{"rate", 6000}, {"effectiveFrom", "2020-01-01"}}, a.auth())
                .status,
            201);
  auto acme = create(a, "/api/clients", value{{"name", "Acme"}});
  auto globex = create(a, "/api/clients", value{{"name", "Globex"}});
  create(a, "/api/clients", value{{"name", "Idle"}});
  auto site = create(a, "/api/projects", value{{"name", "Site"}, {"clientId", acme}});
  auto app = create(a, "/api/projects", value{{"name", "App"}, {"clientId", acme}});
  auto shop = create(a, "/api/projects", value{{"name", "Shop"}, {"clientId", globex}});
  auto own = create(a, "/api/projects", value{{"name", "Own"}});

  // This month in UTC (the caller names no zone), so the clients list counts it too.
  Millis month = LocalTime("UTC").start_of_month(now_ms());
  auto at = [&](int minutes) { return month + minutes * 60'000LL; };
  struct Stored {
    std::string project;
    int start, minutes;
    bool billable;
  };
  // Acme: 60 + 30 min billable; Globex: 45 min unbilled; no client: 15 min on "Own" plus 20 min
  // without a project.
  for (const auto& e : std::vector<Stored>{{site, 0, 60, true},
                                           {app, 70, 30, true},
                                           {shop, 110, 45, false},
                                           {own, 160, 15, true},
                                           {"", 180, 20, true}})
    insert_entry(svc(), {w, a.id, e.project, {}, at(e.start), at(e.start + e.minutes), e.billable, "x"});

  auto range = "/api/reports/detailed?from=" + format_iso8601(month) + "&to=" + format_iso8601(at(24 * 60));
  auto all = svc().request("GET", range, "", a.auth());
  ASSERT_EQ(all.status, 200) << all.body;
  auto report = all.json();
  std::map<std::string, long long> per_client;
  long long clients_sum = 0, projects_sum = 0, clients_count = 0;
  for (const auto& g : report.at("byClient").as_array()) {
    per_client[std::string(g.at("clientName").as_string())] = g.at("totalDuration").as_int64();
    clients_sum += g.at("totalDuration").as_int64();
    clients_count += g.at("entryCount").as_int64();
  }
  for (const auto& g : report.at("byProject").as_array()) projects_sum += g.at("totalDuration").as_int64();
  // Client totals must sum to the project totals and the summary total.
  EXPECT_EQ(clients_sum, projects_sum);
  EXPECT_EQ(clients_sum, report.at("summary").at("totalDuration").as_int64());
  EXPECT_EQ(clients_count, 5);
  // Acme 90 min = 5400, Globex 45 min = 2700, and no client 15 + 20 = 35 min = 2100.
  EXPECT_EQ(per_client,
            (std::map<std::string, long long>{{"Acme", 5400}, {"Globex", 2700}, {"No client", 2100}}));
  // Groups are ordered by total, so Acme's 5400 comes first.
  EXPECT_EQ(report.at("byClient").at(0).at("clientId"), value(acme)) << "largest first";

  struct Filter {
    std::string query;
    long long total;
    long long earned;  // minor units at 60.00 an hour of billable time
    std::size_t entries;
  };
  // Acme earns 1.5 h × 6000 = 9000; Globex's time is unbilled, so it earns 0; both together make
  // 5400 + 2700 = 8100 over 3 entries.
  for (const auto& f : std::vector<Filter>{{"&clientId=" + acme, 5400, 9000, 2},
                                           {"&clientId=" + globex, 2700, 0, 1},
                                           {"&clientId=" + acme + "&clientId=" + globex, 8100, 9000, 3}}) {
    auto r = svc().request("GET", range + f.query, "", a.auth());
    ASSERT_EQ(r.status, 200) << f.query << r.body;
    auto j = r.json();
    EXPECT_EQ(j.at("summary").at("totalDuration"), f.total) << f.query;
    EXPECT_EQ(j.at("entries").as_array().size(), f.entries) << f.query;
    auto earned = j.at("summary").at("earnings").as_array();
    // An empty earnings array stands for zero, as with Globex.
    EXPECT_EQ(earned.empty() ? 0 : earned.at(0).at("total").as_int64(), f.earned) << f.query;
    long long by_client = 0;
    for (const auto& g : j.at("byClient").as_array()) by_client += g.at("totalDuration").as_int64();
    EXPECT_EQ(by_client, f.total) << f.query;
  }
  auto stranger = sign_up(svc());
  auto foreign = create(stranger, "/api/clients", value{{"name", "Foreign"}});
  // Filtering by a client of another workspace is refused with 400.
  EXPECT_EQ(svc().request("GET", range + "&clientId=" + foreign, "", a.auth()).status, 400);

  // The dashboard summary of this month: per client beside per project, and the same filter.
  auto summary = svc().request("GET", "/api/reports/summary", "", a.auth()).json();
  long long summary_clients = 0, summary_projects = 0;
  for (const auto& g : summary.at("clientHours").as_array()) summary_clients += g.at("total").as_int64();
  for (const auto& g : summary.at("projectHours").as_array()) summary_projects += g.at("total").as_int64();
  EXPECT_EQ(summary_clients, summary_projects);
  // 5400 + 2700 + 2100 = 10200 s, counted the same way per client and per project.
  EXPECT_EQ(summary_clients, 10200);
  auto acme_summary = svc().request("GET", "/api/reports/summary?clientId=" + acme, "", a.auth()).json();
  EXPECT_EQ(acme_summary.at("hoursMonth"), 5400);
  // Earnings are reported in CZK here, since this test leaves the workspace currency unchanged.
  EXPECT_EQ(acme_summary.at("earningsMonth"),
            value(boost::json::array{value{{"currency", "CZK"}, {"total", 9000}}}));
  EXPECT_EQ(acme_summary.at("clientHours").as_array().size(), 1u);
  EXPECT_EQ(svc().request("GET", "/api/reports/summary?clientId=" + foreign, "", a.auth()).status, 400);

  // The list's month figures: Acme 1.5 h billable at 60.00, Globex 45 min unbilled, Idle nothing.
  std::map<std::string, value> listed;
  auto clients = svc().request("GET", "/api/clients", "", a.auth()).json();
  for (const auto& c : clients.as_array()) listed[std::string(c.at("name").as_string())] = c;
  EXPECT_EQ(listed.at("Acme").at("monthDuration"), 5400);
  EXPECT_EQ(listed.at("Acme").at("monthEarnings"),
            value(boost::json::array{value{{"currency", "CZK"}, {"total", 9000}}}));
  EXPECT_EQ(listed.at("Globex").at("monthDuration"), 2700);
  // Unbilled time yields an empty earnings array, not a zero total.
  EXPECT_EQ(listed.at("Globex").at("monthEarnings"), value(boost::json::array{}));
  // A client with no projects still appears, with a duration of 0.
  EXPECT_EQ(listed.at("Idle").at("monthDuration"), 0);
}

// Each test runs once for every backend that backends() returns.
INSTANTIATE_TEST_SUITE_P(Backends, ClientsApi, ::testing::ValuesIn(backends()));

}  // namespace
}  // namespace chronavel::testing
