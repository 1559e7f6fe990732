// chronavel-cli: start and stop timers, log and report time from a terminal, with a personal
// API token. Exit codes: 0 done, 1 usage (an unknown or ambiguous name too), 2 refused by the
// service, 3 service unreachable.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <termios.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <boost/json.hpp>

#include "service.hpp"
#include "settings.hpp"
#include "times.hpp"

namespace json = boost::json;
using namespace chronavel::cli;

namespace {

// Lowercases byte by byte; the cast to unsigned char keeps negative char values away from
// std::tolower, whose behavior is undefined for them.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Gives an empty string when v is not an object, the key is absent or its value is not a string,
// so callers can print or compare the result without checks.
std::string text_of(const json::value& v, std::string_view key) {
  if (!v.is_object()) return {};
  const auto* f = v.as_object().if_contains(key);
  return f && f->is_string() ? std::string(f->as_string()) : std::string();
}

// Accepts signed or unsigned JSON integers; anything else, including doubles, missing keys and
// non-objects, gives 0.
long long int_of(const json::value& v, std::string_view key) {
  if (!v.is_object()) return 0;
  const auto* f = v.as_object().if_contains(key);
  return f && f->is_int64()    ? f->as_int64()
         : f && f->is_uint64() ? static_cast<long long>(f->as_uint64())
                               : 0;
}

// The id of the one project or tag `name` means: its exact name ignoring case, else the only one
// whose name contains it. Anything else is a usage error that lists the candidates.
std::string find_named(const Service& service, const std::string& kind, const std::string& name) {
  // Fetches the whole list of this kind on every call (kind "tag" reads /api/tags), so tag_ids
  // makes one request per tag.
  auto all = service.get("/api/" + kind + "s");
  std::vector<const json::value*> exact, partial;
  std::string wanted = lower(name);
  for (const auto& item : all.as_array()) {
    std::string n = lower(text_of(item, "name"));
    // An exact match also contains the wanted text, so every exact item is in partial too and
    // partial is never smaller than exact.
    if (n == wanted) exact.push_back(&item);
    if (n.find(wanted) != std::string::npos) partial.push_back(&item);
  }
  // Example: "web" against projects "Web" and "Website" gives one exact hit and two partial ones,
  // and "Web" wins.
  if (exact.size() == 1) return text_of(*exact[0], "id");
  // A single substring hit stands in only when there is no exact hit; an empty name is part of
  // every name, so it resolves only in a list of one.
  if (exact.empty() && partial.size() == 1) return text_of(*partial[0], "id");
  auto names = [](const std::vector<const json::value*>& items) {
    std::string out;
    for (const auto* i : items) out += "\n  " + text_of(*i, "name");
    return out;
  };
  // Reached with several exact hits or several partial ones; the message lists the exact hits when
  // there are several, else every partial hit.
  if (!partial.empty())
    throw Failure(kUsage, "\"" + name + "\" matches several " + kind +
                              "s; please name one exactly:" + names(exact.size() > 1 ? exact : partial));
  // No name contains the text, so the error lists every name for the user to pick from.
  std::vector<const json::value*> every;
  for (const auto& item : all.as_array()) every.push_back(&item);
  throw Failure(kUsage,
                "No " + kind + " is named \"" + name + "\"." +
                    (every.empty() ? " This workspace has none." : " These are there:" + names(every)));
}

// Name of the entry's embedded project object, or empty when it has none, which callers print as
// no project at all.
std::string project_name(const json::value& entry) {
  if (!entry.is_object()) return {};
  const auto* p = entry.as_object().if_contains("project");
  return p && p->is_object() ? text_of(*p, "name") : std::string();
}

// Joins each tag's nested "tag" name with ", "; an entry without a timeEntryTags array gives an
// empty string.
std::string tag_names(const json::value& entry) {
  std::string out;
  if (const auto* tags = entry.as_object().if_contains("timeEntryTags"); tags && tags->is_array())
    for (const auto& t : tags->as_array()) {
      if (!out.empty()) out += ", ";
      out += text_of(t.at("tag"), "name");
    }
  return out;
}

// A running entry has no endTime, so it counts up to now(); an entry without a parsable start
// counts 0. Example: running for 40 minutes gives 2400.
long long seconds_of(const json::value& entry) {
  auto start = from_iso(text_of(entry, "startTime"));
  auto end = from_iso(text_of(entry, "endTime"));
  if (!start) return 0;
  return ((end ? *end : now()) - *start).count();
}

void print_json(const json::value& v) {
  std::cout << json::serialize(v) << "\n";
}

// Pads to `width` characters (UTF-8 counted as characters).
std::string cell(const std::string& text, std::size_t width) {
  std::size_t chars = 0;
  // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so "Café", five bytes,
  // counts as four; text at or over width comes back unpadded, which pushes later columns right.
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++chars;
  return chars >= width ? text : text + std::string(width - chars, ' ');
}

std::string ask(const std::string& prompt, bool hidden) {
  // The prompt goes to standard error so that standard output stays clean for --json output and
  // pipes.
  std::cerr << prompt << std::flush;
  termios old{};
  // Echo is turned off only when hidden input is asked for, stdin is a terminal and its settings
  // could be read; a token piped in is read as a plain line.
  bool terminal = hidden && isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &old) == 0;
  if (terminal) {
    termios quiet = old;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  }
  std::string line;
  std::getline(std::cin, line);
  // The saved terminal settings are restored, and the newline replaces the Enter that was not
  // echoed.
  if (terminal) {
    tcsetattr(STDIN_FILENO, TCSANOW, &old);
    std::cerr << "\n";
  }
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

// One set of parsed values for every subcommand; only the chosen subcommand fills it, so cmd_log
// reads from and to as days while cmd_add reads them as times.
struct Options {
  bool as_json = false;
  // by starts as "project", so report groups by project when --by is absent.
  std::string description, project, at, from, to, by = "project";
  std::vector<std::string> tags;
  bool today = false, week = false, month = false, csv = false;
  std::string url;
};

Service connect() {
  // Throws a usage Failure before any request when no address or token is set up; the local zone
  // name is sent with each request as X-Time-Zone.
  auto s = load_settings();
  return Service(s.url, s.token, local_zone_name());
}

Instant required_time(const std::string& text, const std::string& option) {
  // Accepts any form that parse_when knows; option names the flag in the error so the user sees
  // which value to fix.
  auto t = parse_when(text);
  if (!t)
    throw Failure(kUsage,
                  option + " must be a time such as 09:15, 2026-12-14 09:15 or 2026-12-14T09:15:00Z.");
  return *t;
}

json::array tag_ids(const Service& service, const std::vector<std::string>& tags) {
  json::array out;
  // Resolves tags in order, so the first unknown or ambiguous name throws before anything is
  // posted.
  for (const auto& t : tags) out.emplace_back(find_named(service, "tag", t));
  return out;
}

int cmd_login(const Options& o) {
  // The address comes from --url, else a non-empty CHRONAVEL_URL, else a prompt.
  std::string url = o.url;
  if (url.empty())
    if (const char* env = std::getenv("CHRONAVEL_URL"); env && *env) url = env;
  if (url.empty()) url = ask("Chronavel address (such as https://time.example.com): ", false);
  // rfind at position 0 tests only for a prefix.
  if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0)
    throw Failure(kUsage, "The address must start with https:// (or http://).");
  std::string token = ask("Personal API token (Settings → API tokens): ", true);
  // Checked here, so a token without the chv_ prefix is never sent to the service.
  if (token.rfind("chv_", 0) != 0)
    throw Failure(kUsage, "That is not a Chronavel API token (they start with chv_).");
  // A read every token may make: proves the address and the token before they are kept.
  Service(url, token, local_zone_name()).get("/api/time-entries/current");
  // Reached only if the test read succeeded, because get throws a Failure on a refusal or when no
  // answer comes.
  save_settings({url, token});
  if (o.as_json)
    print_json(json::object{{"url", url}, {"settings", settings_path()}});
  else
    std::cout << "Signed in to " << url << ". Settings saved in " << settings_path() << ".\n";
  return kOk;
}

int cmd_start(const Options& o) {
  auto service = connect();
  // The description is always sent, even when empty; project, tags and start time are added only
  // when given.
  json::object body{{"description", o.description}};
  if (!o.project.empty()) body["projectId"] = find_named(service, "project", o.project);
  if (!o.tags.empty()) body["tagIds"] = tag_ids(service, o.tags);
  // --at becomes a UTC ISO instant; parse_when reads a bare clock time such as 09:15 as today,
  // local time.
  if (!o.at.empty()) body["startTime"] = iso(required_time(o.at, "--at"));
  auto entry = service.post("/api/time-entries/start", body);
  if (o.as_json) {
    print_json(entry);
    return kOk;
  }
  auto start = from_iso(text_of(entry, "startTime"));
  std::string project = project_name(entry);
  std::cout << "Started \"" << text_of(entry, "description") << "\""
            << (project.empty() ? "" : " on " + project) << " at " << (start ? local_clock(*start) : "?")
            << ".\n";
  return kOk;
}

int cmd_stop(const Options& o) {
  auto entry = connect().post("/api/time-entries/stop", json::object{});
  if (o.as_json) {
    print_json(entry);
    return kOk;
  }
  std::cout << "Stopped \"" << text_of(entry, "description") << "\" after "
            << hours(int_of(entry, "duration")) << ".\n";
  return kOk;
}

long long total_between(const Service& service, Instant from, Instant to) {
  // entriesLimit=1 keeps the answer small, because only the summary's totalDuration is read.
  auto report = service.get("/api/reports/detailed?entriesLimit=1&from=" + query_value(iso(from)) +
                            "&to=" + query_value(iso(to)));
  return int_of(report.at("summary"), "totalDuration");
}

int cmd_status(const Options& o) {
  auto service = connect();
  auto running = service.get("/api/time-entries/current");
  // Today runs from local midnight to 24 hours later.
  auto today = total_between(service, start_of_today(), start_of_today() + std::chrono::hours(24));
  if (o.as_json) {
    print_json(json::object{{"running", running}, {"todayDuration", today}});
    return kOk;
  }
  // A JSON null answer means that no timer runs.
  if (running.is_null()) {
    std::cout << "No timer is running.\n";
  } else {
    std::string project = project_name(running);
    auto start = from_iso(text_of(running, "startTime"));
    std::cout << "Running: \"" << text_of(running, "description") << "\""
              << (project.empty() ? "" : " on " + project) << " since " << (start ? local_clock(*start) : "?")
              << " (" << hours(seconds_of(running)) << ").\n";
  }
  std::cout << "Today: " << hours(today) << "\n";
  return kOk;
}

// The range of log and report: --today, --week (the default), --month or --from/--to days.
std::pair<Instant, Instant> range_of(const Options& o) {
  // The parser makes --from and --to come together; --to is inclusive, so the range ends 24 hours
  // after its midnight, and the same day in both gives one day.
  if (!o.from.empty() || !o.to.empty()) {
    auto from = parse_day(o.from), to = parse_day(o.to);
    if (!from || !to) throw Failure(kUsage, "--from and --to must both be days such as 2026-12-01.");
    if (*to < *from) throw Failure(kUsage, "--to must not be before --from.");
    return {*from, *to + std::chrono::hours(24)};
  }
  if (o.today) return {start_of_today(), start_of_today() + std::chrono::hours(24)};
  if (o.month) {
    auto start = start_of_month();
    // From the 1st, 32 days later always falls on the 2nd to 5th of the next month, so keeping
    // "YYYY-MM-" and appending "01" gives the next month's first day, which parse_day turns into
    // local midnight.
    auto next = parse_day(local_date(start + std::chrono::hours(24 * 32)).substr(0, 8) + "01");
    return {start, *next};
  }
  // Without other range flags: Monday's local midnight up to seven days later.
  return {start_of_week(), start_of_week() + std::chrono::hours(24 * 7)};
}

int cmd_log(const Options& o) {
  auto service = connect();
  auto [from, to] = range_of(o);
  // limit=10000 asks for the range in one page; no further pages are requested.
  auto page = service.get("/api/time-entries?limit=10000&from=" + query_value(iso(from)) +
                          "&to=" + query_value(iso(to)));
  json::array entries;
  for (const auto& e : page.at("entries").as_array()) {
    auto start = from_iso(text_of(e, "startTime"));
    // Keeps only entries that started in [from, to); entries without a parsable start are dropped,
    // which lets the table loop dereference the start.
    if (start && *start >= from && *start < to) entries.push_back(e);
  }
  std::reverse(entries.begin(), entries.end());  // oldest first, as one reads a day
  if (o.as_json) {
    print_json(entries);
    return kOk;
  }
  if (entries.empty()) {
    // to is exclusive, so one hour before it falls on the range's last day.
    std::cout << "No time entries from " << local_date(from) << " to "
              << local_date(to - std::chrono::hours(1)) << ".\n";
    return kOk;
  }
  // Each width includes a one-space gap, such as 11 for a ten-character date.
  std::cout << cell("DATE", 11) << cell("START", 6) << cell("END", 6) << cell("TIME", 7)
            << cell("PROJECT", 20) << "DESCRIPTION\n";
  long long total = 0;
  for (const auto& e : entries) {
    auto start = *from_iso(text_of(e, "startTime"));
    auto end = from_iso(text_of(e, "endTime"));
    long long seconds = seconds_of(e);
    total += seconds;
    std::string tags = tag_names(e);
    // A running entry shows "…" as its end and its length up to now.
    std::cout << cell(local_date(start), 11) << cell(local_clock(start), 6)
              << cell(end ? local_clock(*end) : "…", 6) << cell(hours(seconds), 7)
              << cell(project_name(e), 20) << text_of(e, "description")
              << (tags.empty() ? "" : " [" + tags + "]") << "\n";
  }
  std::cout << "Total: " << hours(total) << "\n";
  return kOk;
}

int cmd_add(const Options& o) {
  auto service = connect();
  // Both times must parse, and --to must be strictly later, so a zero-length entry is refused.
  auto from = required_time(o.from, "--from");
  auto to = required_time(o.to, "--to");
  if (to <= from) throw Failure(kUsage, "--to must be after --from.");
  json::object body{{"description", o.description}, {"startTime", iso(from)}, {"endTime", iso(to)}};
  if (!o.project.empty()) body["projectId"] = find_named(service, "project", o.project);
  if (!o.tags.empty()) body["tagIds"] = tag_ids(service, o.tags);
  auto entry = service.post("/api/time-entries", body);
  if (o.as_json) {
    print_json(entry);
    return kOk;
  }
  std::cout << "Added \"" << o.description << "\": " << local_date(from) << " " << local_clock(from) << "–"
            << local_clock(to) << " (" << hours((to - from).count()) << ").\n";
  return kOk;
}

int cmd_projects(const Options& o) {
  auto projects = connect().get("/api/projects");
  if (o.as_json) {
    print_json(projects);
    return kOk;
  }
  for (const auto& p : projects.as_array()) std::cout << text_of(p, "name") << "\n";
  return kOk;
}

std::string csv_field(const std::string& text) {
  // Quotes a field only when it holds a comma, quote or line break, doubling inner quotes: a"b
  // becomes "a""b".
  if (text.find_first_of(",\"\n\r") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

int cmd_report(const Options& o) {
  auto service = connect();
  auto [from, to] = range_of(o);
  auto report = service.get("/api/reports/detailed?entriesLimit=1&from=" + query_value(iso(from)) +
                            "&to=" + query_value(iso(to)));
  // The parser allows only project, tag or client for --by; each maps to an array and a name key
  // in the answer, with project as the fallback.
  const char* field = o.by == "tag" ? "byTag" : o.by == "client" ? "byClient" : "byProject";
  const char* name_key = o.by == "tag" ? "tagName" : o.by == "client" ? "clientName" : "projectName";
  const auto* groups = report.as_object().if_contains(field);
  // A report without the requested grouping array counts as a refusal, exit 2.
  if (!groups || !groups->is_array())
    throw Failure(kRefused, "This service does not report by " + o.by + ".");
  long long total = int_of(report.at("summary"), "totalDuration");
  json::array rows;
  for (const auto& g : groups->as_array()) {
    std::string name = text_of(g, name_key);
    // An empty group name becomes JSON null; text and CSV print it as "No project", "No tag" or
    // "No client".
    rows.push_back(json::object{{"name", name.empty() ? json::value(nullptr) : json::value(name)},
                                {"totalDuration", int_of(g, "totalDuration")}});
  }
  if (o.as_json) {
    print_json(json::object{
        {"from", iso(from)}, {"to", iso(to)}, {"by", o.by}, {"totalDuration", total}, {"groups", rows}});
    return kOk;
  }
  std::string none = o.by == "tag" ? "No tag" : o.by == "client" ? "No client" : "No project";
  if (o.csv) {
    std::cout << o.by << ",seconds,hours\n";
    for (const auto& r : rows) {
      std::string name = r.at("name").is_null() ? none : std::string(r.at("name").as_string());
      long long s = r.at("totalDuration").as_int64();
      char h[32];
      // Decimal hours to two places: 5400 seconds give 1.50.
      std::snprintf(h, sizeof h, "%.2f", static_cast<double>(s) / 3600.0);
      std::cout << csv_field(name) << "," << s << "," << h << "\n";
    }
    return kOk;
  }
  std::cout << "From " << local_date(from) << " to " << local_date(to - std::chrono::hours(1)) << "\n";
  for (const auto& r : rows) {
    std::string name = r.at("name").is_null() ? none : std::string(r.at("name").as_string());
    std::cout << cell(name, 30) << hours(r.at("totalDuration").as_int64()) << "\n";
  }
  std::cout << cell("Total", 30) << hours(total) << "\n";
  return kOk;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Track time in Chronavel from a terminal."};
  // Exactly one subcommand must be given, else parsing fails with a usage error.
  app.require_subcommand(1);
  app.set_version_flag("--version", "chronavel-cli " CHRONAVEL_VERSION);
  Options o;
  // Each subcommand gets its own --json flag, all of them bound to o.as_json.
  auto json_flag = [&](CLI::App* c) { c->add_flag("--json", o.as_json, "Answer in JSON, for scripts"); };
  auto range = [&](CLI::App* c) {
    auto* today = c->add_flag("--today", o.today, "Today");
    auto* week = c->add_flag("--week", o.week, "This week (the default)");
    auto* month = c->add_flag("--month", o.month, "This month");
    auto* from = c->add_option("--from", o.from, "First day, such as 2026-12-01");
    auto* to = c->add_option("--to", o.to, "Last day");
    // --today, --week, --month and the --from/--to pair exclude each other, and needs makes --from
    // and --to come only together.
    today->excludes(week, month, from, to);
    week->excludes(month, from, to);
    month->excludes(from, to);
    from->needs(to);
    to->needs(from);
  };

  auto* login = app.add_subcommand("login", "Ask for a personal API token and keep it in the settings file");
  login->add_option("--url", o.url, "The service's address");
  json_flag(login);

  auto* start = app.add_subcommand("start", "Start a timer");
  start->add_option("description", o.description, "What you work on");
  start->add_option("-p,--project", o.project, "Project name (any case; a unique part is enough)");
  // allow_extra_args(false) makes each -t take one value, so several tags need a repeated -t and
  // the description is not taken as a tag.
  start->add_option("-t,--tag", o.tags, "Tag name; repeat for more")->allow_extra_args(false);
  start->add_option("--at", o.at, "Started earlier today, such as 09:15");
  json_flag(start);

  auto* stop = app.add_subcommand("stop", "Stop the running timer");
  json_flag(stop);
  auto* status = app.add_subcommand("status", "The running timer and today's total");
  json_flag(status);

  auto* log = app.add_subcommand("log", "Time entries as a table");
  range(log);
  json_flag(log);

  auto* add = app.add_subcommand("add", "Add a finished time entry");
  add->add_option("description", o.description, "What you worked on");
  add->add_option("--from", o.from, "Start, such as 09:15 or 2026-12-14 09:15")->required();
  add->add_option("--to", o.to, "End")->required();
  add->add_option("-p,--project", o.project, "Project name");
  add->add_option("-t,--tag", o.tags, "Tag name; repeat for more")->allow_extra_args(false);
  json_flag(add);

  auto* projects = app.add_subcommand("projects", "The workspace's projects");
  json_flag(projects);

  auto* report = app.add_subcommand("report", "Time per project, tag or client");
  // report has only --week and --month, so range_of gives it this week or this month.
  auto* rweek = report->add_flag("--week", o.week, "This week (the default)");
  report->add_flag("--month", o.month, "This month")->excludes(rweek);
  report->add_option("--by", o.by, "Group by project, tag or client")
      ->check(CLI::IsMember({"project", "tag", "client"}));
  report->add_flag("--csv", o.csv, "Comma-separated values");
  json_flag(report);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // app.exit prints help, the version or the parse error; help and version give 0, and any other
    // parse error exits with 1.
    int code = app.exit(e);
    return code == 0 ? kOk : kUsage;
  }
  try {
    if (*login) return cmd_login(o);
    if (*start) return cmd_start(o);
    if (*stop) return cmd_stop(o);
    if (*status) return cmd_status(o);
    if (*log) return cmd_log(o);
    if (*add) return cmd_add(o);
    if (*projects) return cmd_projects(o);
    if (*report) return cmd_report(o);
  } catch (const Failure& f) {
    // In JSON mode the error also goes to standard output as an object with error and exitCode for
    // scripts, while standard error still gets the sentence.
    if (o.as_json)
      std::cout << json::serialize(json::object{{"error", f.what()}, {"exitCode", static_cast<int>(f.code)}})
                << "\n";
    std::cerr << "chronavel-cli: " << f.what() << "\n";
    return f.code;
  } catch (const std::exception& e) {
    std::cerr << "chronavel-cli: " << e.what() << "\n";
    return kUnreachable;
  }
  // Reached only when no subcommand is set, which require_subcommand(1) rules out after a
  // successful parse.
  return kUsage;
}
