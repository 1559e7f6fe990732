// Reports: the detailed report of a range, and the PDF of chosen entries printed from the
// service's own printable page.
#include "reports/routes.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>

#include <boost/json.hpp>

#include "access/workspace_access.hpp"
#include "core/crypto.hpp"
#include "core/errors.hpp"
#include "core/json_body.hpp"
#include "core/local_time.hpp"
#include "http/query_params.hpp"
#include "pipeline/pipeline.hpp"
#include "reports/day_keys.hpp"
#include "reports/detailed.hpp"
#include "reports/earnings.hpp"
#include "reports/pdf_pass_store.hpp"
#include "reports/pdf_renderer.hpp"

namespace chronavel::reports {

namespace json = boost::json;
using http::PathParams;
using http::Request;
using http::Response;

namespace {

// Bar and legend colour in the PDF data for time that has no project, used both for day segments
// and for the "No project" row.
constexpr const char* kNoColor = "#94a3b8";
// A PDF pass lives five minutes, 5 × 60 × 1000 = 300000 ms, counted from when export-pdf stores
// it.
constexpr Millis kTokenLifetime = 5 * 60 * 1000;
// Counted after duplicates are dropped; the export route's 1 MiB body limit is sized for this many
// ids.
constexpr std::size_t kMaxPdfEntries = 10'000;

// A missing id becomes JSON null rather than an absent member, so every group object has the same
// keys.
json::value id_or_null(const std::optional<std::string>& id) {
  return id ? json::value(*id) : json::value(nullptr);
}
// Name or colour of a group only when the group has an id; the group of untagged or unassigned
// time gets null for both.
json::value text_or_null(const Group& g, const std::string& text) {
  return g.id ? json::value(text) : json::value(nullptr);
}

// One object per currency, as totals in different currencies are never added together.
json::array amounts_json(const Amounts& amounts) {
  json::array out;
  for (const auto& a : amounts) out.push_back(json::object{{"currency", a.currency}, {"total", a.total}});
  return out;
}

// "2026-12-01" for the UTC calendar date of an instant.
std::string day_key_utc(Millis instant) {
  // Flooring to whole days puts instants before 1970 on the right day: -1 ms gives 1969-12-31,
  // where truncation toward zero would give 1970-01-01.
  return format_day_key(date::year_month_day{date::floor<date::days>(
      date::sys_time<std::chrono::milliseconds>(std::chrono::milliseconds(instant)))});
}

// Entries per answer: a page the pages can hold at once, while the figures cover the range.
constexpr long long kDefaultEntriesLimit = 1'000, kMaxEntriesLimit = 5'000;

// Appends `"entries":[…],"nextCursor":…}` to an answer whose other members are written: each
// entry is written out on its own instead of first building one tree of all of them.
// With `rounding`, each entry also carries the duration it bills (null while it runs).
void append_entries_page(std::string& body, const std::vector<tracking::TimeEntry>& entries,
                         const std::optional<std::string>& next, const tracking::Rounding* rounding) {
  // Capacity is a guess of 640 bytes per entry plus 64 for the tail; a wrong guess only costs
  // reallocations.
  body.reserve(body.size() + entries.size() * 640 + 64);
  body += "\"entries\":[";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // A comma before every entry except the first.
    if (i) body += ',';
    const auto& e = entries[i];
    tracking::append_json(body, e);
    if (!rounding) continue;
    // Relies on append_json ending each entry with its closing brace; removing it lets
    // roundedDuration become a member of the same entry object.
    body.pop_back();  // the entry's closing brace
    body += ",\"roundedDuration\":";
    // No duration while the entry still runs, which is written as null.
    auto tracked = e.duration_seconds();
    // Rules can differ per project, so the entry's project id is passed; an entry without a
    // project passes nullopt.
    body += tracked ? std::to_string(rounding->seconds(
                          e.project ? std::optional<std::string>(e.project->id) : std::nullopt, *tracked))
                    : "null";
    body += '}';
  }
  body += "],\"nextCursor\":";
  // Serializing through json::value quotes and escapes the cursor text.
  body += next ? json::serialize(json::value(*next)) : "null";
  // Closes the answer object that the caller opened, either the figures object or a bare "{".
  body += '}';
}

// rounding=on|off; without it, on when any rule applies in the workspace.
bool rounding_wanted(const Request& req, const tracking::Rounding& rounding) {
  // Without the parameter the workspace's own rules decide; any value other than on or off is a
  // 400.
  auto text = query_text(req, "rounding");
  if (!text) return rounding.any();
  if (*text == "on") return true;
  if (*text == "off") return false;
  bad_request("rounding must be on or off.");
}

// Groups without a client id are shown under the name "No client" with a null clientId.
json::array by_client_json(const std::vector<Group>& groups) {
  json::array out;
  for (const auto& g : groups)
    out.push_back(json::object{{"clientId", id_or_null(g.id)},
                               {"clientName", g.id ? g.name : "No client"},
                               {"totalDuration", g.seconds},
                               {"entryCount", g.count}});
  return out;
}

std::optional<EntryPosition> cursor_of(const Request& req) {
  if (auto text = query_text(req, "cursor")) return decode_cursor(*text);
  return std::nullopt;
}

// The first page (no cursor) serializes all figures, turns the final brace into a comma and
// appends the entries; later pages start from "{" and carry only entries and nextCursor. All reads
// share one read transaction.
Response handle_detailed(Context& c) {
  const auto& req = c.request;
  auto from = query_instant(req, "from");
  auto to = query_instant(req, "to");
  if (!from || !to) bad_request("from and to are required: the first and the last instant of the range.");
  // Clamped to 0–5000, default 1000. With 0 the query fetches one entry and drops it, so the
  // answer holds figures only and a cursor that still points at the start.
  auto limit =
      static_cast<std::size_t>(query_int(req, "entriesLimit", kDefaultEntriesLimit, 0, kMaxEntriesLimit));
  // The figures come with the first page; the pages after it carry entries only.
  auto cursor = cursor_of(req);
  return c.tx([&](soci::session& s) {
    auto caller = c.caller();
    auto member = workspaces::member_filter(s, caller.access.workspace_id, req);
    // `to` is the last instant of the range, so an entry starting exactly then still belongs.
    Millis end = *to + 1;
    const auto& ws = caller.access.workspace_id;
    auto rounding = tracking::Rounding::of_workspace(s, ws);
    bool rounded = rounding_wanted(req, rounding);
    // Null when rounding is off; the figures and every entry's roundedDuration then use the
    // tracked durations.
    const tracking::Rounding* applied = rounded ? &rounding : nullptr;
    auto clients = read_client_filter(s, ws, query_text(req, "clientId"));
    // The first page starts from a default-constructed position, the same value the cursor
    // fallback uses when limit is 0.
    EntryPosition after = cursor.value_or(EntryPosition{});
    // One more than asked for tells whether another page follows.
    auto entries = entries_page_starting_in(s, ws, member, *from, end, after, limit + 1, clients);
    std::optional<std::string> next;
    // Example: limit 2 and three rows returned; the third is dropped and the cursor holds the
    // second row's start and id, so the next page begins after it.
    if (entries.size() > limit) {
      entries.pop_back();
      next =
          encode_cursor(entries.empty() ? after : EntryPosition{entries.back().start_ms, entries.back().id});
    }

    std::string body;
    // The figures cover the whole range and are computed once, on the page without a cursor.
    if (!cursor) {
      LocalTime local(caller.user.time_zone);
      auto f = figures_starting_in(s, ws, member, *from, end, local, now_ms(), clients, applied);
      EntryScope scope{ws, member, *from, end, caller.user.time_zone, rounded};
      auto client_of = project_clients(s, ws);
      auto money = filtered_earnings(s, scope, clients, client_of);
      // Days of the half-open range, the divisor of avgPerDay.
      long long days = days_in_range(*from, end);

      json::array by_project, by_tag, by_day, by_day_project, by_day_tag, billable_by_day;
      for (const auto& g : f.by_project)
        by_project.push_back(json::object{{"projectId", id_or_null(g.id)},
                                          {"projectName", text_or_null(g, g.name)},
                                          {"projectColor", text_or_null(g, g.color)},
                                          {"totalDuration", g.seconds},
                                          {"entryCount", g.count}});
      for (const auto& g : f.by_tag)
        by_tag.push_back(json::object{{"tagId", *g.id},
                                      {"tagName", g.name},
                                      {"tagColor", g.color},
                                      {"totalDuration", g.seconds},
                                      {"entryCount", g.count}});
      for (const auto& [date, seconds] : f.by_day)
        by_day.push_back(json::object{{"date", date}, {"totalDuration", seconds}});
      for (const auto& [date, seconds] : f.billable_by_day)
        billable_by_day.push_back(json::object{{"date", date}, {"totalDuration", seconds}});
      for (const auto& d : f.by_day_by_project)
        by_day_project.push_back(json::object{{"date", d.date},
                                              {"projectId", id_or_null(d.group.id)},
                                              {"projectName", text_or_null(d.group, d.group.name)},
                                              {"projectColor", text_or_null(d.group, d.group.color)},
                                              {"totalDuration", d.group.seconds}});
      for (const auto& d : f.by_day_by_tag)
        by_day_tag.push_back(json::object{{"date", d.date},
                                          {"tagId", *d.group.id},
                                          {"tagName", d.group.name},
                                          {"tagColor", d.group.color},
                                          {"totalDuration", d.group.seconds}});
      json::object summary{{"totalDuration", f.total},
                           {"trackedDuration", f.tracked},
                           {"entryCount", f.count},
                           {"avgPerDay", (f.total + days / 2) / days},
                           {"earnings", amounts_json(money)}};
      auto described = rounding.description();
      json::object rounding_answer{
          {"on", rounded},
          {"available", rounding.any()},
          {"description", rounded && !described.empty() ? json::value(described) : json::value(nullptr)}};
      body = json::serialize(json::object{{"summary", std::move(summary)},
                                          {"rounding", std::move(rounding_answer)},
                                          {"billableDuration", f.billable},
                                          {"byProject", std::move(by_project)},
                                          {"byClient", by_client_json(by_client(f.by_project, client_of))},
                                          {"byTag", std::move(by_tag)},
                                          {"byDay", std::move(by_day)},
                                          {"billableByDay", std::move(billable_by_day)},
                                          {"byDayByProject", std::move(by_day_project)},
                                          {"byDayByTag", std::move(by_day_tag)}});
      // The serialized object ends with "}"; making it "," keeps the object open so
      // append_entries_page writes entries and nextCursor as further members.
      body.back() = ',';  // the closing brace: the entries follow
    } else {
      // Cursor pages omit summary, rounding and all groupings.
      body = "{";
    }
    append_entries_page(body, entries, next, applied);
    Response res;
    res.body = std::move(body);
    return res;
  });
}

// Duplicates are dropped keeping the first occurrence, so ["a","b","a"] yields ["a","b"]; a
// non-string or empty id rejects the whole list.
std::vector<std::string> read_entry_ids(const JsonBody& body) {
  const auto* ids = body.object().if_contains("entryIds");
  if (!ids || !ids->is_array()) bad_request("entryIds must be a list of time entry ids.");
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto& v : ids->as_array()) {
    if (!v.is_string() || v.as_string().empty()) bad_request("entryIds must be a list of time entry ids.");
    std::string id(v.as_string());
    if (seen.insert(id).second) out.push_back(std::move(id));
  }
  if (out.empty()) bad_request("Choose at least one entry for the PDF.");
  if (out.size() > kMaxPdfEntries)
    bad_request("A PDF can hold at most " + std::to_string(kMaxPdfEntries) + " entries.");
  return out;
}

// A missing key and unparseable text give the same 400 sentence.
Millis required_instant(const JsonBody& body, const char* key) {
  auto text = body.optional_string(key);
  auto ms = text ? parse_iso8601(*text) : std::nullopt;
  if (!ms)
    bad_request(std::string(key) + " must be an ISO 8601 date and time, such as 2026-12-01T00:00:00.000Z.");
  return *ms;
}

// The error_code overload makes an unreadable directory count as missing pages instead of
// throwing.
bool has_built_pages(const State& svc) {
  std::error_code ec;
  return !svc.static_dir.empty() &&
         std::filesystem::is_regular_file(std::filesystem::path(svc.static_dir) / "index.html", ec);
}

// Validates the request, stores a hashed single-use pass in one short write, renders the service's
// own printable page outside any transaction, then deletes the pass whatever the outcome and
// returns the PDF as an attachment.
Response handle_export_pdf(State& svc, Context& c) {
  const auto& body = c.json();
  auto ids = read_entry_ids(body);
  Millis from = required_instant(body, "from");
  Millis to = required_instant(body, "to");
  if (from > to) bad_request("from must not be after to.");
  auto rounding = body.optional_string("rounding");
  if (rounding && *rounding != "on" && *rounding != "off") bad_request("rounding must be on or off.");

  // Only the SHA-256 of the token is stored; the raw token exists only in the URL handed to the
  // browser.
  std::string token = crypto::random_token();
  std::string hash = crypto::sha256_hex(token);
  svc.db.write([&](soci::session& s) {
    auto caller = c.caller();
    // Every id must name an entry of this workspace: a report never prints what it was not
    // asked for, and never leaves out silently what it was.
    if (entries_of_workspace(s, caller.access.workspace_id, ids) != ids.size())
      bad_request("Some of the chosen entries are not in this workspace.");
    if (!has_built_pages(svc))
      throw HttpError(
          503,
          "PDF export is not available on this server. It prints the report from the built pages, "
          "and this server was started without them (--static-dir).");
    json::array id_list;
    for (const auto& id : ids) id_list.push_back(json::value(id));
    // The ids are stored as JSON array text; handle_pdf_data parses the same text back.
    std::string ids_text = json::serialize(id_list);
    Millis now = now_ms(), expires = now + kTokenLifetime;
    // The pass records rounding as wanted when the body omitted it or said on.
    insert_pdf_pass(s,
                    {hash, caller.user.id, caller.access.workspace_id, ids_text, from, to,
                     caller.user.time_zone, expires, std::nullopt, !rounding || *rounding == "on"},
                    now);
  });

  std::string pdf;
  auto started = std::chrono::steady_clock::now();
  try {
    // The browser loads the printable page at local_url, and that page calls pdf-data with this
    // token, so the render needs a free worker of this same service.
    pdf = pdf_renderer(svc.worker_threads).render(svc.local_url + "/reports/pdf?token=" + token);
    // Only successful renders record their elapsed seconds; failures record 0.
    svc.metrics.pdf_render("ok",
                           std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  } catch (const HttpError& e) {
    // 503: no browser could run, or it was busy; anything else the render itself failed.
    svc.metrics.pdf_render(e.status() == 503 ? "unavailable" : "failed", 0);
    // Deleting the pass on failure keeps the token from being spent later by anything else.
    svc.db.write([&](soci::session& s) { delete_pdf_pass(s, hash); });
    // Rethrowing keeps the renderer's status and sentence for the client.
    throw;
  } catch (...) {
    svc.metrics.pdf_render("failed", 0);
    svc.db.write([&](soci::session& s) { delete_pdf_pass(s, hash); });
    throw;
  }
  // On success the pass is deleted as well, so it never outlives the render that needed it.
  svc.db.write([&](soci::session& s) { delete_pdf_pass(s, hash); });
  Response res;
  res.content_type = "application/pdf";
  res.body = std::move(pdf);
  // File name from the UTC days of from and to, such as chronavel-2026-12-01-2026-12-07.pdf.
  res.headers.emplace_back("Content-Disposition", "attachment; filename=\"chronavel-" + day_key_utc(from) +
                                                      "-" + day_key_utc(to) + ".pdf\"");
  res.headers.emplace_back("Cache-Control", "no-store");
  return res;
}

// "Dec 1, 2026" for the UTC calendar date of an instant (the request names days by their
// midnight in UTC).
std::string display_date(Millis instant) {
  // Indexed by month number minus one, so January is 0.
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  date::year_month_day d{
      date::floor<date::days>(date::sys_time<std::chrono::milliseconds>(std::chrono::milliseconds(instant)))};
  // Instant 0 gives "Jan 1, 1970".
  return std::string(months[static_cast<unsigned>(d.month()) - 1]) + " " +
         std::to_string(static_cast<unsigned>(d.day())) + ", " + std::to_string(static_cast<int>(d.year()));
}

// The printable page reads its report in pages: the first request (without a cursor) spends the
// single-use pass and gets the figures; the pages after it may follow while the pass lives.
Response handle_pdf_data(Context& c) {
  // A missing token gets the same 404 sentence as an unknown pass or a lapsed membership.
  auto token = query_text(c.request, "token");
  if (!token) not_found("This report link is not valid.");
  auto cursor = cursor_of(c.request);
  auto limit = static_cast<std::size_t>(
      query_int(c.request, "entriesLimit", kDefaultEntriesLimit, 1, kMaxEntriesLimit));
  // Passes are looked up by the hash of the token, matching what export-pdf stored.
  std::string hash = crypto::sha256_hex(*token);
  return c.tx([&](soci::session& s) {
    auto pass = find_pdf_pass(s, hash);
    if (!pass) not_found("This report link is not valid.");
    Millis now = now_ms();
    bool spent = pass->used_at.has_value();
    // The first request must find the pass unspent and every later page must find it spent;
    // replaying the first request, or sending a cursor to an unspent pass, gets 410.
    if (pass->expires_at <= now || spent != cursor.has_value())
      throw HttpError(410, "This report link has expired.");
    // Spent inside this write transaction, together with the reads of the first page.
    if (!spent) mark_pdf_pass_used(s, hash, now);
    // The pass is only as good as its issuer's membership.
    auto workspace_name = workspace_name_for_member(s, pass->workspace_id, pass->user_id);
    if (!workspace_name) not_found("This report link is not valid.");
    const auto& workspace_id = pass->workspace_id;
    const auto& ids_text = pass->entry_ids;
    const auto& zone = pass->time_zone;
    Millis from = pass->from, to = pass->to;

    std::vector<std::string> ids;
    auto stored = json::parse(ids_text);
    // The ids come from the list export-pdf serialized.
    for (const auto& v : stored.as_array()) ids.emplace_back(v.as_string());
    // All chosen entries are loaded on each page; the page is then cut from this sorted list.
    auto entries = entries_with_ids(s, workspace_id, ids);
    LocalTime local(zone);
    auto rounding = tracking::Rounding::of_workspace(s, workspace_id);
    // Rounding applies only when the pass asked for it and the workspace has a rule.
    const tracking::Rounding* applied = pass->rounded && rounding.any() ? &rounding : nullptr;

    // This page: the entries after the cursor, in the order entries_with_ids sorts them.
    EntryPosition after = cursor.value_or(EntryPosition{});
    // The first entry strictly after the cursor by (start, id): with cursor (1000,"b") and entries
    // (1000,"a"), (1000,"c"), (2000,"a"), the page starts at (1000,"c").
    auto first = std::find_if(entries.begin(), entries.end(), [&](const tracking::TimeEntry& e) {
      return e.start_ms != after.start_ms ? e.start_ms > after.start_ms : e.id > after.id;
    });
    std::size_t begin = static_cast<std::size_t>(first - entries.begin());
    std::size_t stop = std::min(entries.size(), begin + limit);
    std::optional<std::string> next;
    // The cursor names the last entry of this page; no cursor when the page reaches the end of the
    // list.
    if (stop < entries.size()) next = encode_cursor({entries[stop - 1].start_ms, entries[stop - 1].id});
    std::vector<Millis> starts;
    for (std::size_t i = begin; i < stop; ++i) starts.push_back(entries[i].start_ms);
    // Day keys in the pass's time zone, indexed from the page's first entry.
    auto days_of_page = day_keys_of(starts, local);
    json::array list;
    for (std::size_t i = begin; i < stop; ++i) {
      const auto& e = entries[i];
      json::array tags;
      for (const auto& t : e.tags) tags.push_back(json::value(t.name));
      list.push_back(
          json::object{{"date", days_of_page[i - begin]},
                       {"description", e.description},
                       {"projectName", e.project ? json::value(e.project->name) : json::value(nullptr)},
                       {"projectColor", e.project ? json::value(e.project->color) : json::value(nullptr)},
                       {"tags", std::move(tags)},
                       {"durationSeconds", counted_seconds(e, now)},
                       {"roundedSeconds", counted_seconds(e, now, applied)},
                       {"billable", e.billable}});
    }
    json::object answer;
    if (!cursor) {
      // Figures come from all chosen entries, not from this page.
      auto f = figures_of(entries, local, now, applied);
      std::vector<PaidEntry> paid;
      paid.reserve(entries.size());
      for (const auto& e : entries) {
        // Running entries earn nothing yet and are left out of the earnings.
        if (!e.end_ms) continue;
        PaidEntry p{e.project ? std::optional<std::string>(e.project->id) : std::nullopt,
                    {},
                    e.start_ms,
                    counted_seconds(e, now, applied),
                    e.billable};
        for (const auto& t : e.tags) p.tag_ids.push_back(t.id);
        paid.push_back(std::move(p));
      }
      auto money = earnings_of(s, workspace_id, paid, zone);

      constexpr Millis kDay = 24LL * 3600 * 1000;
      // `to` names the last day by its midnight, so one day is added to count that whole day in
      // the average.
      long long days = days_in_range(from, to + kDay);
      json::array by_day, by_project, by_tag;
      // by_day_by_project is walked once across all days, which relies on its dates ascending in
      // step with by_day; groups dated before the current day are skipped.
      std::size_t next_group = 0;
      for (const auto& [date, seconds] : f.by_day) {
        json::array segments;
        while (next_group < f.by_day_by_project.size() && f.by_day_by_project[next_group].date < date)
          ++next_group;
        for (; next_group < f.by_day_by_project.size() && f.by_day_by_project[next_group].date == date;
             ++next_group) {
          const auto& g = f.by_day_by_project[next_group].group;
          segments.push_back(json::object{{"duration", g.seconds}, {"color", g.id ? g.color : kNoColor}});
        }
        by_day.push_back(json::object{{"date", date}, {"total", seconds}, {"segments", std::move(segments)}});
      }
      for (const auto& g : f.by_project)
        by_project.push_back(json::object{{"name", g.id ? g.name : "No project"},
                                          {"color", g.id ? g.color : kNoColor},
                                          {"duration", g.seconds}});
      for (const auto& g : f.by_tag)
        by_tag.push_back(json::object{{"name", g.name}, {"color", g.color}, {"duration", g.seconds}});
      // Empty when rounding is not applied, which becomes null below.
      auto described = applied ? rounding.description() : std::string();
      json::array by_client_list;
      for (const auto& g : by_client(f.by_project, project_clients(s, workspace_id)))
        by_client_list.push_back(
            json::object{{"name", g.id ? g.name : "No client"}, {"duration", g.seconds}});
      // dateFrom and dateTo are for display; rangeFrom and rangeTo are day keys.
      answer = json::object{{"workspaceName", *workspace_name},
                            {"rounding", described.empty() ? json::value(nullptr) : json::value(described)},
                            {"dateFrom", display_date(from)},
                            {"dateTo", display_date(to)},
                            {"rangeFrom", day_key_utc(from)},
                            {"rangeTo", day_key_utc(to)},
                            {"totalDuration", f.total},
                            {"trackedDuration", f.tracked},
                            {"billableDuration", f.billable},
                            {"entryCount", f.count},
                            {"avgPerDay", (f.total + days / 2) / days},
                            {"earnings", amounts_json(money)},
                            {"byDay", std::move(by_day)},
                            {"byProject", std::move(by_project)},
                            {"byClient", std::move(by_client_list)},
                            {"byTag", std::move(by_tag)}};
    }
    // Every page carries entries and nextCursor; on cursor pages they are the only members.
    answer["entries"] = std::move(list);
    answer["nextCursor"] = next ? json::value(*next) : json::value(nullptr);
    Response res = Response::json(std::move(answer));
    // The answer holds report data reached by a token, so no cache keeps it.
    res.headers.emplace_back("Cache-Control", "no-store");
    return res;
  });
}

}  // namespace

// The detailed report and the export need a workspace member; the data route is open to anyone and
// is guarded by its pass instead.
std::vector<RouteRule> routes(State& svc) {
  using enum Who;
  // Export and detailed take the workspace from a request header; the printable page's data takes
  // it from the pass.
  constexpr auto header = WorkspaceFrom::header, none = WorkspaceFrom::none;
  // pdf-data needs a write transaction because its first request marks the pass used.
  std::vector<RouteRule> rules{
      {{"GET", "/api/reports/detailed", member, header, Tx::read}, handle_detailed},
      // Rendering takes seconds: the handler keeps its transactions short and renders between them.
      // Up to 10 000 entry ids of ~40 bytes each.
      {{"POST", "/api/reports/export-pdf", member, header, Tx::own, 1024 * 1024},
       with(svc, handle_export_pdf)},
      // The printable page has no sign-in: its single-use pass is the key.
      {{"GET", "/api/reports/pdf-data", anyone, none, Tx::write}, handle_pdf_data},
  };
  return rules;
}

}  // namespace chronavel::reports
