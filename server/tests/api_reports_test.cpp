// The detailed report, the printable report's passes and the PDF, over real HTTP.
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include <sodium.h>
#include <tuple>

#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "reports/pdf_renderer.hpp"
#include "test_support.hpp"

namespace chronavel::testing {
namespace {

using boost::json::value;
namespace fs = std::filesystem;

// Parses an ISO 8601 timestamp into milliseconds. The optional is dereferenced at once, so callers
// pass only literal timestamps that parse_iso8601 accepts.
Millis at(const char* iso) {
  return *parse_iso8601(iso);
}

// Fixture for the report tests on each backend. Entries, links and passes go straight into the
// store, so times, tags and pass lifetimes are exact.
class ReportsApi : public BackendTest {
 protected:
  void add_member(const std::string& workspace_id, const Account& who, const std::string& role) {
    // The testing:: qualification reaches the free function instead of recursing into this member.
    testing::add_member(svc(), workspace_id, who.id, role);
  }

  std::string add_entry(const std::string& workspace_id, const std::string& user_id,
                        const std::string& project_id, const std::vector<std::string>& tags, Millis start,
                        std::optional<Millis> end, bool billable, const std::string& description = "work") {
    // Returns the new entry's id, which tests compare with report rows and hand to passes.
    return insert_entry(svc(), {workspace_id, user_id, project_id, tags, start, end, billable, description});
  }

  // A pass as export-pdf stores it, with a lifetime chosen by the test.
  std::string issue_pass(const Account& who, const std::string& workspace_id,
                         const std::vector<std::string>& ids, Millis from, Millis to, Millis expires) {
    // Only the SHA-256 hex of the token is stored. The raw token is returned and sent as ?token=,
    // so the service must hash what it receives to find the row.
    std::string token = crypto::random_token(), hash = crypto::sha256_hex(token);
    boost::json::array list;
    for (const auto& id : ids) list.push_back(value(id));
    // The chosen ids are stored as JSON array text. Every pass made here prints in Europe/Prague.
    std::string ids_text = boost::json::serialize(list), zone = "Europe/Prague";
    svc().db().write([&](soci::session& s) {
      long long now = now_ms();
      s << "INSERT INTO report_pdf_tokens (token_hash, user_id, workspace_id, entry_ids, from_ms, to_ms, "
           "time_zone, "
           "created_at, expires_at) VALUES (:h, :u, :w, :i, :f, :t, :z, :c, :e)",
          soci::use(hash), soci::use(who.id), soci::use(workspace_id), soci::use(ids_text), soci::use(from),
          soci::use(to), soci::use(zone), soci::use(now), soci::use(expires);
    });
    // The raw token is the only form that can spend the pass.
    return token;
  }
};

// Headers for a user acting in a workspace, with figures read in Prague time, where each December
// day starts at 23:00Z.
Headers prague(const Account& a, const std::string& workspace) {
  auto h = a.in(workspace);
  h.emplace_back("X-Time-Zone", "Europe/Prague");
  return h;
}

// Two members, two currencies, tags counted per tag, and both edges of a Prague range: the
// figures below are worked out by hand.
TEST_P(ReportsApi, DetailedReportMatchesHandComputedFigures) {
  // a owns the team and b joins as a plain member. The team gets a EUR project rate and a
  // workspace rate, both from 2026.
  auto a = sign_up(svc(), "Anna"), b = sign_up(svc(), "Boris");
  std::string team = create(a, "/api/workspaces",
                            value{{"name", "Team"}, {"slug", "rep-" + crypto::uuid_v4().substr(0, 8)}});
  add_member(team, b, "member");
  std::string client =
      create(a, "/api/projects", value{{"name", "Client"}, {"color", "#ff0000"}, {"currency", "EUR"}}, team);
  std::string alpha = create(a, "/api/tags", value{{"name", "Alpha"}, {"color", "#00ff00"}}, team);
  std::string beta = create(a, "/api/tags", value{{"name", "Beta"}, {"color", "#0000ff"}}, team);
  ASSERT_EQ(svc()
                .request("POST", "/api/projects/" + client + "/rate",
                         value{{"rate", 6000}, {"effectiveFrom", "2026-01-01"}}, a.in(team))
                .status,
            201);
  ASSERT_EQ(svc()
                .request("POST", "/api/workspaces/" + team + "/rates",
                         value{{"rate", 100000}, {"effectiveFrom", "2026-01-01"}}, a.in(team))
                .status,
            201);

  // Prague days 1 and 2 December 2026 are [2026-11-30T23:00Z, 2026-12-02T23:00Z).
  auto e1 = add_entry(team, a.id, client, {alpha, beta}, at("2026-11-30T23:30:00Z"),
                      at("2026-12-01T00:30:00Z"), true);
  // With e1 above at Prague 00:30–01:30 on 1 Dec (3600 s, billable, Client, Alpha and Beta), e2 is
  // b's entry at 11:00–11:30 on 2 Dec: 1800 s, no project, Alpha only.
  auto e2 = add_entry(team, b.id, "", {alpha}, at("2026-12-02T10:00:00Z"), at("2026-12-02T10:30:00Z"), true);
  // e3 runs from Prague 23:30 on 2 Dec to 01:30 on 3 Dec. It counts whole, 7200 s, on 2 December,
  // its start day, and it is not billable.
  auto e3 = add_entry(team, a.id, client, {}, at("2026-12-02T22:30:00Z"), at("2026-12-03T00:30:00Z"), false);
  // This one starts at 23:30 Prague on 30 Nov, so it lies before the range, though it ends exactly
  // on its edge.
  add_entry(team, a.id, client, {}, at("2026-11-30T22:30:00Z"), at("2026-11-30T23:30:00Z"),
            true);  // starts on 30 Nov
  // This one starts at 00:00 Prague on 3 Dec, one millisecond past the inclusive to.
  add_entry(team, a.id, client, {}, at("2026-12-02T23:00:00Z"), at("2026-12-02T23:30:00Z"),
            true);  // starts on 3 Dec
  // Same day, other workspace: it never appears in the team's report.
  add_entry(a.personal_workspace, a.id, "", {}, at("2026-12-01T10:00:00Z"), at("2026-12-01T11:00:00Z"), true);

  // from and to are both inclusive instants that cover exactly the two Prague days.
  const std::string range = "from=2026-11-30T23:00:00.000Z&to=2026-12-02T22:59:59.999Z";
  auto r = svc().request("GET", "/api/reports/detailed?" + range, "", prague(a, team));
  ASSERT_EQ(r.status, 200) << r.body;
  auto report = r.json();
  // Total 3600 + 1800 + 7200 = 12600 s over two days gives avgPerDay 6300. e1's hour at the Client
  // rate 6000 gives EUR 6000. e2's half hour has no project, so it takes the workspace rate:
  // 100000 / 2 = 50000 CZK. e3 is not billable.
  EXPECT_EQ(report.at("summary"),
            (value{{"totalDuration", 12600},
                   {"trackedDuration", 12600},
                   {"entryCount", 3},
                   {"avgPerDay", 6300},
                   {"earnings",
                    {{{"currency", "CZK"}, {"total", 50000}}, {{"currency", "EUR"}, {"total", 6000}}}}}));
  // Client has 3600 + 7200 = 10800 s over two entries. The entry without a project forms a row of
  // nulls, listed after the named project.
  EXPECT_EQ(report.at("byProject"), (value{{{"projectId", client},
                                            {"projectName", "Client"},
                                            {"projectColor", "#ff0000"},
                                            {"totalDuration", 10800},
                                            {"entryCount", 2}},
                                           {{"projectId", nullptr},
                                            {"projectName", nullptr},
                                            {"projectColor", nullptr},
                                            {"totalDuration", 1800},
                                            {"entryCount", 1}}}));
  // Each tag counts every entry it is on in full: Alpha has e1 and e2, 3600 + 1800 = 5400. Beta
  // has only e1, 3600. e1's hour is therefore counted under both tags.
  EXPECT_EQ(report.at("byTag"), (value{{{"tagId", alpha},
                                        {"tagName", "Alpha"},
                                        {"tagColor", "#00ff00"},
                                        {"totalDuration", 5400},
                                        {"entryCount", 2}},
                                       {{"tagId", beta},
                                        {"tagName", "Beta"},
                                        {"tagColor", "#0000ff"},
                                        {"totalDuration", 3600},
                                        {"entryCount", 1}}}));
  // 1 Dec holds e1's 3600 s. 2 Dec holds e2 and e3, 1800 + 7200 = 9000.
  EXPECT_EQ(report.at("byDay"), (value{{{"date", "2026-12-01"}, {"totalDuration", 3600}},
                                       {{"date", "2026-12-02"}, {"totalDuration", 9000}}}));
  EXPECT_EQ(report.at("byDayByProject"), (value{{{"date", "2026-12-01"},
                                                 {"projectId", client},
                                                 {"projectName", "Client"},
                                                 {"projectColor", "#ff0000"},
                                                 {"totalDuration", 3600}},
                                                {{"date", "2026-12-02"},
                                                 {"projectId", client},
                                                 {"projectName", "Client"},
                                                 {"projectColor", "#ff0000"},
                                                 {"totalDuration", 7200}},
                                                {{"date", "2026-12-02"},
                                                 {"projectId", nullptr},
                                                 {"projectName", nullptr},
                                                 {"projectColor", nullptr},
                                                 {"totalDuration", 1800}}}));
  // e1 appears under both of its tags on 1 Dec. e3 has no tag, so on 2 Dec only e2 shows, under
  // Alpha.
  EXPECT_EQ(report.at("byDayByTag"), (value{{{"date", "2026-12-01"},
                                             {"tagId", alpha},
                                             {"tagName", "Alpha"},
                                             {"tagColor", "#00ff00"},
                                             {"totalDuration", 3600}},
                                            {{"date", "2026-12-01"},
                                             {"tagId", beta},
                                             {"tagName", "Beta"},
                                             {"tagColor", "#0000ff"},
                                             {"totalDuration", 3600}},
                                            {{"date", "2026-12-02"},
                                             {"tagId", alpha},
                                             {"tagName", "Alpha"},
                                             {"tagColor", "#00ff00"},
                                             {"totalDuration", 1800}}}));
  const auto& entries = report.at("entries").as_array();
  // The entries come in start order, e1, e2, e3, without the two edge entries or the personal one.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].at("id"), e1.c_str());
  EXPECT_EQ(entries[1].at("id"), e2.c_str());
  EXPECT_EQ(entries[2].at("id"), e3.c_str());
  EXPECT_EQ(entries[0].at("timeEntryTags").as_array().size(), 2u);
  EXPECT_EQ(entries[0].at("project").at("name"), "Client");
  EXPECT_EQ(entries[2].at("billable"), false);
  EXPECT_EQ(entries[1].at("duration"), 1800);

  // One member: only Boris's entry, paid at the workspace's rate.
  auto mine =
      svc().request("GET", "/api/reports/detailed?" + range + "&memberId=" + b.id, "", prague(a, team));
  ASSERT_EQ(mine.status, 200) << mine.body;
  // avgPerDay divides by the two days of the range, not by the days that have entries: 1800 / 2 =
  // 900.
  EXPECT_EQ(mine.json().at("summary"), (value{{"totalDuration", 1800},
                                              {"trackedDuration", 1800},
                                              {"entryCount", 1},
                                              {"avgPerDay", 900},
                                              {"earnings", {{{"currency", "CZK"}, {"total", 50000}}}}}));

  struct Refusal {
    std::string query;
    int status;
  };
  // Refused queries: a memberId that is no member of the team, a missing from, and an unreadable
  // from. Each gets 400 with a sentence.
  for (const auto& bad :
       {Refusal{range + "&memberId=" + crypto::uuid_v4(), 400}, Refusal{"to=2026-12-02T22:59:59.999Z", 400},
        Refusal{"from=yesterday&to=2026-12-02T22:59:59.999Z", 400}}) {
    auto refused = svc().request("GET", "/api/reports/detailed?" + bad.query, "", prague(a, team));
    EXPECT_EQ(refused.status, bad.status) << bad.query;
    EXPECT_FALSE(refused.json().at("statusMessage").as_string().empty());
  }
  auto outsider = sign_up(svc());
  // A signed-up user outside the team gets 403 on the team's report.
  EXPECT_EQ(svc().request("GET", "/api/reports/detailed?" + range, "", prague(outsider, team)).status, 403);
}

// The export writes each entry's issue links from the report: they come with the entries, each
// on its own entry, also when a member is chosen.
TEST_P(ReportsApi, ReportEntriesCarryTheirIssueLinks) {
  // A month range in the personal workspace, where only one of the two December entries has links.
  auto a = sign_up(svc());
  const auto& ws = a.personal_workspace;
  auto linked = add_entry(ws, a.id, "", {}, at("2026-12-02T09:00:00Z"), at("2026-12-02T10:00:00Z"), true);
  auto plain = add_entry(ws, a.id, "", {}, at("2026-12-02T11:00:00Z"), at("2026-12-02T12:00:00Z"), true);
  auto outside = add_entry(ws, a.id, "", {}, at("2026-11-02T11:00:00Z"), at("2026-11-02T12:00:00Z"), true);
  svc().db().write([&](soci::session& s) {
    // Two links on one entry are inserted in reverse instance order. A third is on the November
    // entry, which is outside the range and must not leak into another entry's links.
    for (const auto& [entry, key, instance] :
         {std::tuple{linked, "#7", "instance-b"}, std::tuple{linked, "#3", "instance-a"},
          std::tuple{outside, "#9", "instance-a"}}) {
      // These are copied into std::string locals for soci::use to bind. The key fills both
      // external_issue_id and external_issue_key.
      std::string id = crypto::uuid_v4(), k = key, i = instance, e = entry;
      s << "INSERT INTO time_entry_links (id, time_entry_id, instance_id, integration_id, link_type, "
           "external_issue_id, external_issue_key, external_issue_title, external_issue_url) "
           "VALUES (:id, :e, :i, 'redmine', 'issue', :x, :k, 'Title', 'https://issues.example.org/1')",
          soci::use(id), soci::use(e), soci::use(i), soci::use(k), soci::use(k);
    }
  });
  // The links must come out the same whether or not a member is chosen.
  for (const std::string& member : {std::string(), "&memberId=" + a.id}) {
    SCOPED_TRACE(member);
    auto r = svc().request(
        "GET", "/api/reports/detailed?from=2026-12-01T00:00:00.000Z&to=2026-12-31T23:59:59.999Z" + member, "",
        a.in(ws));
    ASSERT_EQ(r.status, 200) << r.body;
    auto report = r.json();
    const auto& entries = report.at("entries").as_array();
    // The November entry is outside the range, which leaves the linked entry and the plain one.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].at("id"), value(linked));
    const auto& links = entries[0].at("links").as_array();
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0].at("externalIssueKey"), "#3");  // by instance, as the entry list has them
    EXPECT_EQ(links[0].at("instanceId"), "instance-a");
    // The insert sets no external project name, so it arrives as null.
    EXPECT_EQ(links[0].at("externalProjectName"), nullptr);
    EXPECT_EQ(links[1].at("externalIssueKey"), "#7");
    EXPECT_EQ(entries[1].at("id"), value(plain));
    // An entry without links has an empty array, not a missing key.
    EXPECT_EQ(entries[1].at("links"), boost::json::array{});
  }
}

// Entries come in pages that follow the report's order (start, then id) while the figures cover
// the whole range: the pages together hold every entry exactly once, in order, also when an
// entry is added before the place a page ended and when several entries share one start.
TEST_P(ReportsApi, EntriesComeInPagesWhileTheFiguresCoverTheRange) {
  // The figures cover all of the range while the entries are paged by a cursor. Every limit yields
  // each entry once and in order. A late entry sorting before a page boundary does not shift later
  // pages. Malformed cursors and limits are refused.
  auto a = sign_up(svc());
  const auto& ws = a.personal_workspace;
  std::string client = create(a, "/api/projects", value{{"name", "Client"}, {"color", "#ff0000"}});
  std::string urgent = create(a, "/api/tags", value{{"name", "Urgent"}, {"color", "#00ff00"}});
  // 1 003 finished entries over four days, four per start; every third tagged.
  Millis first_start = at("2026-12-01T08:00:00Z");
  // All 1003 rows are written directly in one write call instead of through HTTP.
  svc().db().write([&](soci::session& s) {
    long long now = now_ms();
    for (int i = 0; i < 1003; ++i) {
      std::string id = crypto::uuid_v4(), project = client, description = "item " + std::to_string(i);
      // i / 4 puts four entries on each start, 20 minutes apart. Starts run from 0 to 250, so
      // entry 1002 starts 250 × 20 = 5000 minutes after the first. Each entry lasts five minutes.
      long long start = first_start + (i / 4) * 20 * 60'000LL, end = start + 5 * 60'000;
      // Odd i are billable, even i are not.
      int billable = i % 2;
      // Every fifth entry (i % 5 == 0) gets a null project through the indicator.
      soci::indicator project_ind = i % 5 == 0 ? soci::i_null : soci::i_ok;
      s << "INSERT INTO time_entries (id, workspace_id, user_id, description, project_id, billable, "
           "start_ms, "
           "end_ms, created_at, updated_at) VALUES (:id, :w, :u, :d, :p, :b, :s, :e, :c, :up)",
          soci::use(id), soci::use(ws), soci::use(a.id), soci::use(description),
          soci::use(project, project_ind), soci::use(billable), soci::use(start), soci::use(end),
          soci::use(now), soci::use(now);
      // i % 3 == 0 over 0..1002 tags 0, 3, …, 1002: 335 entries, the figure checked below.
      if (i % 3 == 0)
        s << "INSERT INTO time_entry_tags (time_entry_id, tag_id) VALUES (:e, :t)", soci::use(id),
            soci::use(urgent);
    }
  });
  // This entry lies before 1 December, so it stays outside the range.
  add_entry(ws, a.id, "", {}, at("2026-11-20T09:00:00Z"), at("2026-11-20T10:00:00Z"), true);  // outside
  const std::string range = "/api/reports/detailed?from=2026-12-01T00:00:00.000Z&to=2026-12-31T23:59:59.999Z";
  auto get = [&](const std::string& query) {
    auto r = svc().request("GET", range + query, "", a.auth());
    EXPECT_EQ(r.status, 200) << query << ": " << r.body;
    return r.json().as_object();
  };
  // 5000 is the largest accepted limit (5001 is refused below). This page holds everything and
  // ends with a null cursor.
  auto whole = get("&entriesLimit=5000");
  EXPECT_EQ(whole.at("nextCursor"), nullptr);
  const auto& all = whole.at("entries").as_array();
  ASSERT_EQ(all.size(), 1003u);

  // The default page, then small pages: the same figures, and every entry once, in order.
  auto first = get("");
  // Without a limit a page holds 1000 entries, yet the summary and every figure still cover all
  // 1003.
  EXPECT_EQ(first.at("entries").as_array().size(), 1000u);
  EXPECT_EQ(first.at("summary").at("entryCount"), 1003);
  for (const char* key : {"summary", "billableDuration", "byProject", "byTag", "byDay", "billableByDay",
                          "byDayByProject", "byDayByTag"})
    EXPECT_EQ(first.at(key), whole.at(key)) << key;
  // The single tag's row counts the 335 tagged entries.
  EXPECT_EQ(whole.at("byTag").at(0).at("entryCount"), 335);

  // Limit 0 returns no entries but still a cursor. 7 gives uneven pages, and 250 and 1000 give
  // round ones.
  for (int limit : {0, 7, 250, 1000}) {
    SCOPED_TRACE(limit);
    boost::json::array seen;
    auto page = get("&entriesLimit=" + std::to_string(limit));
    EXPECT_EQ(page.at("summary"), whole.at("summary"));
    // A first page of none still says where to go on from.
    int next_limit = limit == 0 ? 400 : limit;
    for (int pages = 1;; ++pages) {
      // Stops a cursor that never ends. The longest run, 7 per page, takes 1003 / 7 rounded up =
      // 144 pages.
      ASSERT_LT(pages, 1100);
      // No page exceeds its limit. The first page uses the limit under test, later pages use
      // next_limit.
      EXPECT_LE(page.at("entries").as_array().size(),
                static_cast<std::size_t>(pages == 1 ? limit : next_limit));
      for (const auto& e : page.at("entries").as_array()) seen.push_back(e);
      if (page.at("nextCursor").is_null()) break;
      std::string cursor(page.at("nextCursor").as_string());
      page = get("&entriesLimit=" + std::to_string(next_limit) + "&cursor=" + cursor);
      // Only the first page carries the summary and figures.
      EXPECT_FALSE(page.contains("summary")) << "pages after the first carry entries only";
    }
    // The pages joined together equal the single whole page: the same entries, in the same order,
    // none twice.
    EXPECT_EQ(seen, all);
  }

  // An entry written before the place where a page ended does not shift the pages after it.
  auto head = get("&entriesLimit=10");
  std::string cursor(head.at("nextCursor").as_string());
  // This entry has the same start as the first four, so it sorts before the tenth. The cursor must
  // hold its place by start and id, not by count.
  add_entry(ws, a.id, "", {}, first_start, first_start + 60'000, true, "late arrival");
  auto rest = get("&entriesLimit=5000&cursor=" + cursor);
  // 1003 − 10 = 993. The late entry is not among them, and the rest begins at the eleventh
  // original entry.
  ASSERT_EQ(rest.at("entries").as_array().size(), 993u);
  EXPECT_EQ(rest.at("entries").at(0), all.at(10));

  // A cursor is the service's own text; anything else is refused with a sentence.
  auto encoded = [](const std::string& plain) {
    // Encodes readable but malformed text as URL-safe base64 without padding. The decoded forms
    // below have no dot, a non-number, an empty or negative part before the dot, or nothing after
    // it.
    std::string out(sodium_base64_ENCODED_LEN(plain.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(plain.data()),
                      plain.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    // c_str() stops at the terminating NUL that sodium_bin2base64 writes, which drops the spare
    // byte counted by the length macro.
    return std::string(out.c_str());
  };
  for (const std::string& bad :
       {std::string("&cursor=not%20a%20cursor"), "&cursor=" + encoded("no-dot"),
        "&cursor=" + encoded("12x.abc"), "&cursor=" + encoded(".abc"), "&cursor=" + encoded("-5.abc"),
        "&cursor=" + encoded("1700000000000."), std::string("&entriesLimit=-1"),
        std::string("&entriesLimit=5001"), std::string("&entriesLimit=many")}) {
    // Limits below 0, above 5000 or not a number are refused the same way as bad cursors.
    auto r = svc().request("GET", range + bad, "", a.auth());
    EXPECT_EQ(r.status, 400) << bad << ": " << r.body;
    EXPECT_FALSE(r.json().at("statusMessage").as_string().empty());
  }
}

// The printable page reads its entries in pages too: the first read spends the pass and brings
// the figures; later pages follow the cursor while the pass lives.
TEST_P(ReportsApi, PrintablePageReadsItsEntriesInPages) {
  // Five entries, one hour apart, all chosen for a pass that lives for one minute.
  auto a = sign_up(svc());
  const auto& ws = a.personal_workspace;
  std::vector<std::string> ids;
  for (int i = 0; i < 5; ++i)
    ids.push_back(add_entry(ws, a.id, "", {}, at("2026-12-01T09:00:00Z") + i * 3'600'000LL,
                            at("2026-12-01T09:30:00Z") + i * 3'600'000LL, true,
                            "entry " + std::to_string(i)));
  Millis now = now_ms();
  auto pass = issue_pass(a, ws, ids, at("2026-12-01T00:00:00Z"), at("2026-12-07T00:00:00Z"), now + 60'000);
  // Before a plain read has spent the pass, a read with a cursor is refused with 410.
  auto early = svc().request("GET", "/api/reports/pdf-data?token=" + pass + "&cursor=" + "LTEu");
  EXPECT_EQ(early.status, 410) << "a page before the first read: " << early.body;
  // The first read spends the pass. With two entries per page it brings entryCount 5, the range
  // days, and the first two entries.
  auto r = svc().request("GET", "/api/reports/pdf-data?entriesLimit=2&token=" + pass);
  ASSERT_EQ(r.status, 200) << r.body;
  auto page = r.json().as_object();
  EXPECT_EQ(page.at("entryCount"), 5);
  EXPECT_EQ(page.at("rangeFrom"), "2026-12-01");
  EXPECT_EQ(page.at("rangeTo"), "2026-12-07");
  std::vector<std::string> seen;
  for (int pages = 1;; ++pages) {
    for (const auto& e : page.at("entries").as_array()) seen.emplace_back(e.at("description").as_string());
    if (page.at("nextCursor").is_null()) break;
    // Five entries at two per page take three pages, so reaching five pages means the cursor did
    // not advance.
    ASSERT_LT(pages, 5);
    // The spent token is accepted again here only together with a cursor.
    auto next = svc().request("GET", "/api/reports/pdf-data?entriesLimit=2&token=" + pass +
                                         "&cursor=" + std::string(page.at("nextCursor").as_string()));
    ASSERT_EQ(next.status, 200) << next.body;
    page = next.json().as_object();
    // Only the first page carries the figures.
    EXPECT_FALSE(page.contains("totalDuration"));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"entry 0", "entry 1", "entry 2", "entry 3", "entry 4"}));
  // A cursor that is not the service's own text is 400, not 410, even on a pass that is still
  // live.
  EXPECT_EQ(svc().request("GET", "/api/reports/pdf-data?token=" + pass + "&cursor=@@@").status, 400);
}

// A pass prints without sign-in, only once, only until it expires, and only entries of its
// issuer's workspace. A refused export leaves no pass behind.
TEST_P(ReportsApi, PrintablePassesAreSingleUseShortLivedAndBound) {
  auto a = sign_up(svc(), "Anna");
  std::string project = create(a, "/api/projects", value{{"name", "Client"}, {"color", "#123456"}});
  std::string tag = create(a, "/api/tags", value{{"name", "Urgent"}, {"color", "#abcdef"}});
  auto e1 = add_entry(a.personal_workspace, a.id, project, {tag}, at("2026-12-01T09:00:00Z"),
                      at("2026-12-01T10:30:00Z"), true, "Design review");
  auto e2 = add_entry(a.personal_workspace, a.id, "", {}, at("2026-12-03T09:00:00Z"),
                      at("2026-12-03T09:30:00Z"), false);
  add_entry(a.personal_workspace, a.id, "", {}, at("2026-12-02T09:00:00Z"), at("2026-12-02T09:30:00Z"),
            false);  // not chosen
  Millis from = at("2026-12-01T00:00:00Z"), to = at("2026-12-07T00:00:00Z"), now = now_ms();

  auto pass = issue_pass(a, a.personal_workspace, {e1, e2}, from, to, now + 60'000);
  // The pass alone authorises this read.
  auto data = svc().request("GET", "/api/reports/pdf-data?token=" + pass);  // no sign-in at all
  ASSERT_EQ(data.status, 200) << data.body;
  auto d = data.json();
  EXPECT_EQ(d.at("dateFrom"), "Dec 1, 2026");
  EXPECT_EQ(d.at("dateTo"), "Dec 7, 2026");
  // e1's 1.5 h = 5400 s plus e2's 1800 s gives 7200. Only e1 is billable, so billable is 5400. The
  // 2 Dec entry was not chosen and counts nowhere.
  EXPECT_EQ(d.at("totalDuration"), 7200);
  EXPECT_EQ(d.at("billableDuration"), 5400);
  EXPECT_EQ(d.at("entryCount"), 2);
  // 7200 / 7 = 1028.57, reported as 1029.
  EXPECT_EQ(d.at("avgPerDay"), 1029);  // 7200 s over 7 days
  // No rate is set anywhere, so earnings are an empty array.
  EXPECT_EQ(d.at("earnings"), value(boost::json::array{}));
  // Segments take the project's colour. An entry without a project uses #94a3b8, the same colour
  // as the "No project" row.
  EXPECT_EQ(d.at("byDay"), (value{{{"date", "2026-12-01"},
                                   {"total", 5400},
                                   {"segments", {{{"duration", 5400}, {"color", "#123456"}}}}},
                                  {{"date", "2026-12-03"},
                                   {"total", 1800},
                                   {"segments", {{{"duration", 1800}, {"color", "#94a3b8"}}}}}}));
  EXPECT_EQ(d.at("byProject"), (value{{{"name", "Client"}, {"color", "#123456"}, {"duration", 5400}},
                                      {{"name", "No project"}, {"color", "#94a3b8"}, {"duration", 1800}}}));
  EXPECT_EQ(d.at("byTag"), (value{{{"name", "Urgent"}, {"color", "#abcdef"}, {"duration", 5400}}}));
  // No rounding rule is set, so roundedSeconds equals durationSeconds.
  EXPECT_EQ(d.at("entries").at(0), (value{{"date", "2026-12-01"},
                                          {"description", "Design review"},
                                          {"projectName", "Client"},
                                          {"projectColor", "#123456"},
                                          {"tags", {"Urgent"}},
                                          {"durationSeconds", 5400},
                                          {"roundedSeconds", 5400},
                                          {"billable", true}}));
  EXPECT_EQ(d.at("entries").at(1).at("projectName"), nullptr);

  struct Case {
    std::string name, target;
    int status;
  };
  // This pass expired one millisecond before now, so its first use is already refused.
  auto expired = issue_pass(a, a.personal_workspace, {e1}, from, to, now - 1);
  // A spent pass and an expired pass get 410. An unknown or missing token gets 404.
  for (const auto& c : {Case{"used twice", "/api/reports/pdf-data?token=" + pass, 410},
                        Case{"after expiry", "/api/reports/pdf-data?token=" + expired, 410},
                        Case{"unknown", "/api/reports/pdf-data?token=" + crypto::random_token(), 404},
                        Case{"missing", "/api/reports/pdf-data", 404}}) {
    auto r = svc().request("GET", c.target);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
  }

  // The pass prints only its issuer's workspace: ids of another workspace never reach a pass.
  auto other = sign_up(svc());
  auto foreign = add_entry(other.personal_workspace, other.id, "", {}, at("2026-12-01T09:00:00Z"),
                           at("2026-12-01T10:00:00Z"), true);
  // One foreign id refuses the whole export with 400.
  auto refused = svc().request("POST", "/api/reports/export-pdf",
                               value{{"entryIds", {e1, foreign}},
                                     {"from", "2026-12-01T00:00:00.000Z"},
                                     {"to", "2026-12-07T00:00:00.000Z"}},
                               a.auth());
  EXPECT_EQ(refused.status, 400) << refused.body;
  // Each of these is refused with 400: an empty id list, an unreadable from, ids that are not an
  // array, and from after to.
  for (const auto& body :
       {value{{"entryIds", boost::json::array{}},
              {"from", "2026-12-01T00:00:00.000Z"},
              {"to", "2026-12-07T00:00:00.000Z"}},
        value{{"entryIds", {e1}}, {"from", "soon"}, {"to", "2026-12-07T00:00:00.000Z"}},
        value{{"entryIds", "all"}, {"from", "2026-12-01T00:00:00.000Z"}, {"to", "2026-12-07T00:00:00.000Z"}},
        value{{"entryIds", {e1}}, {"from", "2026-12-31T00:00:00.000Z"}, {"to", "2026-12-01T00:00:00.000Z"}}})
    EXPECT_EQ(svc().request("POST", "/api/reports/export-pdf", body, a.auth()).status, 400) << body;
  // Counts this user's passes that are still usable at now. The first pass is spent and the second
  // has expired, so any row found here was left by a refused export.
  int left = svc().db().read([&](soci::session& s) {
    int n = 0;
    s << "SELECT COUNT(*) FROM report_pdf_tokens WHERE user_id = :u AND used_at IS NULL AND expires_at > :n",
        soci::into(n), soci::use(a.id), soci::use(now);
    return n;
  });
  EXPECT_EQ(left, 0) << "a refused request leaves no pass behind";

  // Without built pages there is nothing to print: a sentence, not a broken PDF.
  auto unavailable = svc().request(
      "POST", "/api/reports/export-pdf",
      value{{"entryIds", {e1}}, {"from", "2026-12-01T00:00:00.000Z"}, {"to", "2026-12-07T00:00:00.000Z"}},
      a.auth());
  // The fixture's service has no built pages to print from, so a valid export gets 503 with the
  // sentence below.
  EXPECT_EQ(unavailable.status, 503);
  EXPECT_NE(
      unavailable.json().at("statusMessage").as_string().find("PDF export is not available on this server."),
      std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Backends, ReportsApi, ::testing::ValuesIn(backends()));

// The built pages next to the build directory this test binary lives in.
fs::path built_pages() {
  // /proc/self/exe resolves to the running test binary. The path climbs from its directory two
  // more levels and then descends into packages/app/dist.
  return fs::canonical("/proc/self/exe").parent_path().parent_path().parent_path() / "packages/app/dist";
}

// A service that prints reports from the built pages; none when they are missing.
std::optional<Config> printing_config() {
  auto dist = built_pages();
  // Without index.html the build is incomplete, and the PDF tests skip.
  if (!fs::exists(dist / "index.html")) return std::nullopt;
  Config config;
  config.static_dir = dist.string();
  // The address people use may be a proxy this machine cannot reach: the browser printing the
  // report loads the service by its own listening address.
  config.public_url = "http://127.0.0.1:9";
  return config;
}

// Runs a shell command and returns everything it printed. If the pipe cannot be opened, the result
// is empty. Callers add 2>&1 so that errors appear in failure messages.
std::string run(const std::string& command) {
  std::string out;
  std::array<char, 4096> buffer{};
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  while (std::size_t n = fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), n);
  // The exit status is not checked; only the text matters.
  pclose(pipe);
  return out;
}

// A real PDF from the real Chromium, printed from the real printable page; then the browser is
// killed and the next request starts a new one.
TEST(ReportsPdf, ChromiumPrintsTheReportAndComesBackAfterACrash) {
  // Each round prints one entry from a fresh workspace on SQLite. The first round kills the
  // browser so that the second must start a new one.
  auto config = printing_config();
  if (!config)
    GTEST_SKIP() << "The built pages are missing (" << built_pages()
                 << "): run `bash scripts/build-pages.sh` first.";
  TestService service("sqlite", *config);
  auto a = sign_up(service, "Anna");
  auto project = service.request("POST", "/api/projects",
                                 value{{"name", "Invoice Client"}, {"color", "#2563eb"}}, a.auth());
  ASSERT_EQ(project.status, 201);
  auto entry = service.request("POST", "/api/time-entries",
                               value{{"description", "Quarterly audit preparation"},
                                     {"projectId", project.json().at("id")},
                                     {"startTime", "2026-12-02T09:00:00.000Z"},
                                     {"endTime", "2026-12-02T11:15:00.000Z"}},
                               a.auth());
  ASSERT_EQ(entry.status, 201) << entry.body;
  // The test never chose the personal workspace's name, so it reads the name from the store and
  // then looks for it in the PDF text.
  std::string workspace_name = service.db().read([&](soci::session& s) {
    std::string name;
    s << "SELECT name FROM workspaces WHERE id = :w", soci::into(name), soci::use(a.personal_workspace);
    return name;
  });
  value body{{"entryIds", {entry.json().at("id")}},
             {"from", "2026-12-01T00:00:00.000Z"},
             {"to", "2026-12-31T00:00:00.000Z"}};
  // Writes the PDF into the service's data directory and extracts its text with the layout kept,
  // so phrases appear as printed.
  auto pdf_text = [&](const Reply& r) {
    auto file = fs::path(service.data_dir()) / "report.pdf";
    std::ofstream(file, std::ios::binary) << r.body;
    return run("pdftotext -layout '" + file.string() + "' - 2>&1");
  };

  // Round 0 prints with the first browser and then kills it with SIGKILL. Round 1 must print again
  // with a new browser.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "first browser" : "after a crash");
    auto r = service.request("POST", "/api/reports/export-pdf", body, a.auth());
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.header("content-type"), "application/pdf");
    // rfind from position 0 works as a starts-with test.
    ASSERT_EQ(r.body.rfind("%PDF-", 0), 0u);
    auto text = pdf_text(r);
    EXPECT_NE(text.find("Time Report"), std::string::npos) << text;
    EXPECT_NE(text.find(workspace_name), std::string::npos) << text;
    EXPECT_NE(text.find("Quarterly audit preparation"), std::string::npos) << text;
    EXPECT_NE(text.find("Invoice Client"), std::string::npos) << text;
    // The entry's date names its year; every page names its number.
    EXPECT_NE(text.find("Dec 2, 2026"), std::string::npos) << text;
    EXPECT_NE(text.find("Page 1 of 1"), std::string::npos) << text;
    // A positive pid shows that the shared renderer has a browser running after the print.
    int pid = reports::pdf_renderer().browser_pid();
    ASSERT_GT(pid, 0);
    if (round == 0) kill(pid, SIGKILL);
  }
}

// With a rule, the printed report names it and shows the rounded figures beside the tracked ones;
// printed as tracked, neither.
TEST(ReportsPdf, PrintedReportNamesTheRuleAndItsRoundedFigures) {
  auto config = printing_config();
  if (!config)
    GTEST_SKIP() << "The built pages are missing (" << built_pages()
                 << "): run `bash scripts/build-pages.sh` first.";
  TestService service("sqlite", *config);
  auto a = sign_up(service, "Anna");
  // The workspace rule rounds each entry up to 15 minutes.
  ASSERT_EQ(service
                .request("PUT", "/api/workspaces/" + a.personal_workspace,
                         value{{"rounding", {{"mode", "up"}, {"minutes", 15}}}}, a.auth())
                .status,
            200);
  boost::json::array ids;
  for (const char* start :
       {"2026-12-02T09:00:00.000Z", "2026-12-02T10:00:00.000Z", "2026-12-02T11:00:00.000Z"}) {
    // Each entry lasts 7 minutes. Tracked time is 3 × 7 = 21 min, and rounded time is 3 × 15 = 45
    // min.
    Millis begin = *parse_iso8601(start);
    auto r = service.request("POST", "/api/time-entries",
                             value{{"description", "Call"},
                                   {"startTime", start},
                                   {"endTime", format_iso8601(begin + 7 * 60 * 1000)}},
                             a.auth());
    ASSERT_EQ(r.status, 201) << r.body;
    ids.push_back(r.json().at("id"));
  }
  auto file = fs::path(service.data_dir()) / "rounded.pdf";
  auto print = [&](const char* rounding) {
    auto r = service.request("POST", "/api/reports/export-pdf",
                             value{{"entryIds", ids},
                                   {"from", "2026-12-01T00:00:00.000Z"},
                                   {"to", "2026-12-31T00:00:00.000Z"},
                                   {"rounding", rounding}},
                             a.auth());
    EXPECT_EQ(r.status, 200) << r.body;
    // trunc keeps a shorter second PDF from leaving bytes of the first in the file.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << r.body;
    return run("pdftotext -layout '" + file.string() + "' - 2>&1");
  };
  auto rounded = print("on");
  EXPECT_NE(rounded.find("Rounded up to 15 min per entry"), std::string::npos) << rounded;
  EXPECT_NE(rounded.find("45m"), std::string::npos) << rounded;
  EXPECT_NE(rounded.find("21m tracked"), std::string::npos) << rounded;
  std::size_t rows = 0;
  // Each tracked 00:07:00 must be followed, after spaces, by 00:15:00: one row shows tracked time,
  // then rounded time. All three entries must show that pair.
  for (auto at = rounded.find("00:07:00"); at != std::string::npos; at = rounded.find("00:07:00", at + 1))
    rows += rounded.compare(rounded.find_first_not_of(' ', at + 8), 8, "00:15:00") == 0;
  EXPECT_EQ(rows, 3u) << rounded;
  // Printed as tracked, the report shows no rule line and 21m, and 45m appears nowhere.
  auto tracked = print("off");
  EXPECT_EQ(tracked.find("Rounded up"), std::string::npos) << tracked;
  EXPECT_NE(tracked.find("21m"), std::string::npos) << tracked;
  EXPECT_EQ(tracked.find("45m"), std::string::npos) << tracked;
}

// The browser keeps its tabs between documents: each PDF holds its own entries and nothing of
// the report printed before it in the same tab.
TEST(ReportsPdf, KeptTabsPrintEachReportAfresh) {
  auto config = printing_config();
  if (!config)
    GTEST_SKIP() << "The built pages are missing (" << built_pages()
                 << "): run `bash scripts/build-pages.sh` first.";
  TestService service("sqlite", *config);
  auto a = sign_up(service, "Anna");
  // Posts a finished entry and returns its id as a JSON value, ready for entryIds.
  auto add = [&](const char* description, const char* start, const char* end) {
    auto r = service.request("POST", "/api/time-entries",
                             value{{"description", description}, {"startTime", start}, {"endTime", end}},
                             a.auth());
    EXPECT_EQ(r.status, 201) << r.body;
    return r.json().at("id");
  };
  auto audit = add("Quarterly audit preparation", "2026-12-02T09:00:00.000Z", "2026-12-02T11:15:00.000Z");
  auto review = add("Supplier contract review", "2026-12-03T13:00:00.000Z", "2026-12-03T14:00:00.000Z");
  auto file = fs::path(service.data_dir()) / "report.pdf";
  struct Round {
    value id;
    const char* shown;
    const char* absent;
  };
  // The rounds print audit, then review, then audit again. The later prints follow another report
  // in a kept tab and must show only their own entry.
  for (const auto& round : {Round{audit, "Quarterly audit preparation", "Supplier contract review"},
                            Round{review, "Supplier contract review", "Quarterly audit preparation"},
                            Round{audit, "Quarterly audit preparation", "Supplier contract review"}}) {
    SCOPED_TRACE(round.shown);
    auto r = service.request("POST", "/api/reports/export-pdf",
                             value{{"entryIds", {round.id}},
                                   {"from", "2026-12-01T00:00:00.000Z"},
                                   {"to", "2026-12-31T00:00:00.000Z"}},
                             a.auth());
    ASSERT_EQ(r.status, 200) << r.body;
    std::ofstream(file, std::ios::binary | std::ios::trunc) << r.body;
    auto text = run("pdftotext -layout '" + file.string() + "' - 2>&1");
    EXPECT_NE(text.find(round.shown), std::string::npos) << text;
    // The other entry's description must be absent, so nothing of the previous document survives
    // in the tab.
    EXPECT_EQ(text.find(round.absent), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace chronavel::testing
