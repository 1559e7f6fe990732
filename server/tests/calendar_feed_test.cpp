// The secret calendar address: what it shows, read back by an independent iCalendar parser
// (Debian's python3-icalendar), and how a new address or a revocation ends the old one.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "test_support.hpp"

namespace chronavel::testing {
namespace {

using json = boost::json::value;
namespace fs = std::filesystem;

class CalendarFeed : public BackendTest {
 protected:
  // The path of a feed address (the part after the service's origin).
  std::string path_of(const Reply& r) {
    // Cuts the URL down to the part from "/api/calendar/" on, because svc().request takes paths.
    // If that part is missing, a failure is recorded and the whole URL is returned.
    std::string url(r.json().at("url").as_string());
    auto at = url.find("/api/calendar/");
    EXPECT_NE(at, std::string::npos) << url;
    return at == std::string::npos ? url : url.substr(at);
  }
};

// Prints a JSON array with one object per VEVENT. DESCRIPTION and CATEGORIES default to an empty
// string and an empty list when absent, and DTSTART and DTEND are decoded to ISO 8601 strings.
constexpr const char* kReader = R"(import json, sys
from icalendar import Calendar
cal = Calendar.from_ical(open(sys.argv[1], 'rb').read())
out = []
for ev in cal.walk('VEVENT'):
    cats = ev.get('CATEGORIES')
    out.append({'uid': str(ev['UID']), 'summary': str(ev['SUMMARY']),
                'description': str(ev.get('DESCRIPTION', '')),
                'categories': [str(c) for c in cats.cats] if cats is not None else [],
                'start': ev.decoded('DTSTART').isoformat(), 'end': ev.decoded('DTEND').isoformat()})
print(json.dumps(out))
)";

// What the independent parser reads from `ics`: one object per event.
json parse_with_icalendar(const std::string& ics) {
  // A fresh directory per call keeps concurrent runs from overwriting each other's files; it is
  // removed before parsing.
  auto dir = fs::temp_directory_path() / ("chronavel-ics-" + crypto::uuid_v4());
  fs::create_directories(dir);
  // Binary mode writes the CRLF line ends exactly as the service sent them.
  std::ofstream(dir / "feed.ics", std::ios::binary) << ics;
  std::ofstream(dir / "read.py") << kReader;
  // Debian's interpreter, which the python3-icalendar package is installed for.
  std::string command =
      "/usr/bin/python3 " + (dir / "read.py").string() + " " + (dir / "feed.ics").string() + " 2>&1";
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    while (auto n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    pclose(p);
  }
  fs::remove_all(dir);
  boost::system::error_code ec;
  auto v = boost::json::parse(out, ec);
  EXPECT_FALSE(ec) << out;
  // On a parse error an empty array is returned, so callers' as_array() still works and their size
  // checks fail plainly.
  return ec ? json(boost::json::array{}) : v;
}

// Returns the first event whose UID equals `uid`, or null if none matches.
const json* event_with_uid(const json& events, const std::string& uid) {
  for (const auto& e : events.as_array())
    if (e.at("uid").is_string() && e.at("uid").as_string() == uid) return &e;
  return nullptr;
}

TEST_P(CalendarFeed, TheCalendarParsesAndKeepsItsUidsAndTexts) {
  auto a = sign_up(svc());
  auto in = a.in(a.personal_workspace);
  // A semicolon in a project name and a comma in a tag name are special characters in iCalendar
  // text and must be escaped.
  std::string project = create(a, "/api/projects", json{{"name", "Site; v2"}}, a.personal_workspace);
  std::string tag = create(a, "/api/tags", json{{"name", "Design, UX"}}, a.personal_workspace);
  Millis now = now_ms();
  // The text mixes a comma, semicolon, backslash, newline and multi-byte letters, and adds 60 'x',
  // so its line exceeds 75 octets and has to be folded.
  const std::string text =
      "Call, Ann; re: \\budget\nsecond line — Příliš žluťoučký kůň úpěl ďábelské ódy " + std::string(60, 'x');
  std::string done = create(a, "/api/time-entries",
                            json{{"description", text},
                                 {"projectId", project},
                                 {"tagIds", {tag}},
                                 {"startTime", format_iso8601(now - 3 * 3600'000)},
                                 {"endTime", format_iso8601(now - 2 * 3600'000)}},
                            a.personal_workspace);
  // A running entry with an empty description, used to check the fallback summary.
  auto running =
      svc().request("POST", "/api/time-entries/start", json{{"description", ""}, {"projectId", project}}, in);
  ASSERT_EQ(running.status, 200) << running.body;
  std::string running_id(running.json().at("id").as_string());
  std::string plan = create(a, "/api/scheduled-entries",
                            json{{"description", "Workshop"},
                                 {"startTime", format_iso8601(now + 24 * 3600'000)},
                                 {"endTime", format_iso8601(now + 26 * 3600'000)}},
                            a.personal_workspace);
  // Outside the windows: tracked 70 days ago, planned 70 days ahead.
  std::string old = insert_entry(svc(), {a.personal_workspace,
                                         a.id,
                                         "",
                                         {},
                                         now - 70LL * 86400'000,
                                         now - 70LL * 86400'000 + 3600'000,
                                         false,
                                         "old"});
  std::string far = create(a, "/api/scheduled-entries",
                           json{{"startTime", format_iso8601(now + 70LL * 86400'000)},
                                {"endTime", format_iso8601(now + 70LL * 86400'000 + 3600'000)}},
                           a.personal_workspace);

  auto made =
      svc().request("POST", "/api/calendar/feed", json{{"workspaceIds", {a.personal_workspace}}}, a.auth());
  ASSERT_EQ(made.status, 200) << made.body;
  auto ics = svc().request("GET", path_of(made));
  ASSERT_EQ(ics.status, 200) << ics.body;
  EXPECT_EQ(ics.header("content-type").rfind("text/calendar", 0), 0u);
  // Lines end in CRLF and none is longer than 75 octets.
  for (std::size_t at = 0, end; (end = ics.body.find("\r\n", at)) != std::string::npos; at = end + 2)
    EXPECT_LE(end - at, 75u) << ics.body.substr(at, end - at);
  // The body's final two bytes must be CRLF, so the last line was also terminated and covered by
  // the loop.
  EXPECT_EQ(ics.body.substr(ics.body.size() - 2), "\r\n");

  auto events = parse_with_icalendar(ics.body);
  // The three events are the finished entry, the running entry and tomorrow's plan. The entry and
  // plan 70 days out fall outside both windows.
  ASSERT_EQ(events.as_array().size(), 3u) << ics.body;
  const auto* e = event_with_uid(events, "entry-" + done + "@chronavel");
  ASSERT_NE(e, nullptr) << ics.body;
  EXPECT_EQ(e->at("summary"), json(text));
  std::string description(e->at("description").as_string());
  EXPECT_NE(description.find(text), std::string::npos) << description;
  EXPECT_NE(description.find("Project: Site; v2"), std::string::npos) << description;
  EXPECT_NE(description.find("Tags: Design, UX"), std::string::npos) << description;
  // The entry ran from three hours ago to two hours ago, so its duration reads 1:00 h.
  EXPECT_NE(description.find("Duration: 1:00 h"), std::string::npos) << description;
  // A comma inside a category is escaped; this version of the parser splits CATEGORIES on every
  // comma, escaped or not, so the line itself is checked.
  EXPECT_NE(ics.body.find("\r\nCATEGORIES:Design\\, UX\r\n"), std::string::npos) << ics.body;
  EXPECT_FALSE(e->at("categories").as_array().empty());
  EXPECT_EQ(e->at("start"),
            json(format_iso8601((now - 3 * 3600'000) / 1000 * 1000).substr(0, 19) + "+00:00"));

  const auto* r = event_with_uid(events, "entry-" + running_id + "@chronavel");
  ASSERT_NE(r, nullptr) << ics.body;
  EXPECT_EQ(r->at("summary"), "Site; v2") << "no description: the project names it";
  EXPECT_NE(std::string(r->at("description").as_string()).find("Still running"), std::string::npos);
  ASSERT_NE(event_with_uid(events, "plan-" + plan + "@chronavel"), nullptr) << ics.body;
  EXPECT_EQ(event_with_uid(events, "entry-" + old + "@chronavel"), nullptr);
  EXPECT_EQ(event_with_uid(events, "plan-" + far + "@chronavel"), nullptr);

  // The same UIDs on the next fetch: calendars update events instead of adding copies.
  auto again = parse_with_icalendar(svc().request("GET", path_of(made)).body);
  // Every UID from the first fetch must appear again in the second one.
  for (const auto& ev : events.as_array())
    EXPECT_NE(event_with_uid(again, std::string(ev.at("uid").as_string())), nullptr);
}

TEST_P(CalendarFeed, ANewAddressVoidsTheOldAndRevokingEndsIt) {
  auto a = sign_up(svc());
  auto other = sign_up(svc());
  // With no body, the feed covers all of the person's workspaces, which here is only the personal
  // one.
  auto first = svc().request("POST", "/api/calendar/feed", "", a.auth());
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(first.json().at("workspaceIds"), (json{a.personal_workspace}))
      << "all of the person's by default";
  EXPECT_EQ(svc().request("GET", path_of(first)).status, 200);
  auto second =
      svc().request("POST", "/api/calendar/feed", json{{"workspaceIds", {a.personal_workspace}}}, a.auth());
  // Making a second address makes the first one return 404.
  EXPECT_EQ(svc().request("GET", path_of(first)).status, 404);
  EXPECT_EQ(svc().request("GET", path_of(second)).status, 200);
  auto state = svc().request("GET", "/api/calendar/feed", "", a.auth());
  EXPECT_EQ(state.json().at("active"), true);
  // Skips the 14 characters of "/api/calendar/" and takes the next 20 of the secret part; the
  // status response must not contain them.
  EXPECT_EQ(state.body.find(path_of(second).substr(14, 20)), std::string::npos)
      << "the address is shown once";
  // A workspace the person does not belong to gives 403, and an empty list gives 400.
  EXPECT_EQ(
      svc()
          .request("POST", "/api/calendar/feed", json{{"workspaceIds", {other.personal_workspace}}}, a.auth())
          .status,
      403);
  EXPECT_EQ(svc()
                .request("POST", "/api/calendar/feed", json{{"workspaceIds", boost::json::array{}}}, a.auth())
                .status,
            400);
  // After revocation the last address returns 404 and the status reads inactive.
  EXPECT_EQ(svc().request("DELETE", "/api/calendar/feed", "", a.auth()).status, 200);
  EXPECT_EQ(svc().request("GET", path_of(second)).status, 404);
  EXPECT_EQ(svc().request("GET", "/api/calendar/feed", "", a.auth()).json().at("active"), false);
  EXPECT_EQ(svc().request("GET", "/api/calendar/not-a-feed.ics").status, 404);
}

INSTANTIATE_TEST_SUITE_P(Backends, CalendarFeed, ::testing::ValuesIn(backends()));

}  // namespace
}  // namespace chronavel::testing
