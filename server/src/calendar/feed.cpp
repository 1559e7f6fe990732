/*
 * Serves each person's secret calendar address: routes to show, renew and revoke it, and a route
 * open to anyone that turns the address back into an iCalendar document. Renewal makes a random
 * token, stores only its SHA-256 hash with the chosen workspaces through feed_store, and hands the
 * token out once inside the address. A fetch hashes the token from the path, finds the feed and
 * keeps the workspaces the person still belongs to. It then lists their tracked entries of the
 * last sixty days and their planned blocks of the next sixty as events for ics_calendar.
 */
#include "calendar/feed.hpp"

#include <algorithm>
#include <cstdio>

#include <boost/json.hpp>

#include "calendar/feed_store.hpp"
#include "calendar/ics.hpp"
#include "calendar/scheduled_store.hpp"
#include "core/crypto.hpp"
#include "core/errors.hpp"
#include "tracking/entry_store.hpp"

namespace chronavel::calendar {

namespace json = boost::json;
using http::Response;

namespace {

// Milliseconds in a day. The window reaches sixty days back for entries and sixty days ahead for
// plans.
constexpr Millis kDay = 24LL * 3600 * 1000;
constexpr Millis kWindow = 60 * kDay;
// Per workspace: more than a busy person tracks in sixty days.
constexpr long long kMaxEntries = 5000;
constexpr std::string_view kSuffix = ".ics";

std::string duration_text(long long seconds) {
  char buf[32];
  // Hours are not capped at 24: 5400 seconds gives "1:30 h" and 90000 gives "25:00 h".
  std::snprintf(buf, sizeof buf, "%lld:%02lld", seconds / 3600, seconds / 60 % 60);
  return std::string(buf) + " h";
}

json::object feed_json(const std::optional<Feed>& f) {
  json::array ids;
  if (f)
    for (const auto& id : f->workspace_ids) ids.emplace_back(id);
  // Without a feed the answer still has all three keys: inactive, no workspaces and no creation
  // time.
  return {{"active", f.has_value()},
          {"workspaceIds", std::move(ids)},
          {"createdAt", f ? json::value(format_iso8601(f->created_at)) : json::value(nullptr)}};
}

// The workspaces a new address shows: those sent (each one the person belongs to), else all.
std::vector<std::string> chosen_workspaces(Context& c, soci::session& s) {
  // No body, or a body without workspaceIds, means every workspace the person belongs to. An empty
  // list that is sent is an error instead.
  if (!c.body || !c.body->has("workspaceIds")) return all_memberships(s, c.user.id);
  const auto& v = c.body->object().at("workspaceIds");
  if (!v.is_array() || v.as_array().empty()) bad_request("workspaceIds must list at least one workspace.");
  std::vector<std::string> ids;
  for (const auto& item : v.as_array()) {
    if (!item.is_string()) bad_request("workspaceIds must list workspace ids.");
    std::string id(item.as_string());
    // Repeated ids are skipped before resolve_id, so each id is checked and kept once, in the
    // order it first appears.
    if (std::find(ids.begin(), ids.end(), id) != ids.end()) continue;
    workspaces::resolve_id(s, c.user, id);  // 404 or 403 for a workspace not theirs
    ids.push_back(std::move(id));
  }
  return ids;
}

IcsEvent entry_event(const tracking::TimeEntry& e, Millis now) {
  IcsEvent ev;
  ev.uid = "entry-" + e.id + "@chronavel";
  ev.stamp = e.updated_at;
  ev.start = e.start_ms;
  // A running entry ends now, or at its start if that lies ahead, so the event is never negative.
  // For example, an entry started at 09:00 and fetched at 10:15 runs from 09:00 to 10:15.
  ev.end = e.end_ms.value_or(std::max(now, e.start_ms));
  std::string project = e.project ? e.project->name : "";
  // The summary falls back from the description to the project name and then to a fixed label.
  ev.summary = !e.description.empty() ? e.description : !project.empty() ? project : "Time entry";
  std::string d;
  if (!e.description.empty()) d += e.description + "\n";
  d += "Project: " + (project.empty() ? std::string("none") : project) + "\n";
  std::string tags;
  for (const auto& t : e.tags) {
    if (!tags.empty()) tags += ", ";
    tags += t.name;
    ev.categories.push_back(t.name);
  }
  d += "Tags: " + (tags.empty() ? std::string("none") : tags) + "\n";
  // The duration comes from the event's own times, so a running entry shows the time up to the
  // fetch.
  d += "Duration: " + duration_text((ev.end - ev.start) / 1000);
  if (e.running()) d += "\nStill running: shown as ending now, when the calendar was fetched.";
  ev.description = std::move(d);
  return ev;
}

IcsEvent plan_event(const ScheduledEntry& p) {
  IcsEvent ev;
  // The entry- and plan- prefixes keep an entry and a plan with the same id from sharing a UID.
  // The UIDs stay the same across fetches, so a calendar updates its events in place.
  ev.uid = "plan-" + p.id + "@chronavel";
  ev.stamp = p.updated_at;
  ev.start = p.start_ms;
  ev.end = p.end_ms;
  std::string project = p.project ? p.project->name : "";
  ev.summary = !p.description.empty() ? p.description : !project.empty() ? project : "Planned time";
  std::string d = "Planned\n";
  if (!p.description.empty()) d += p.description + "\n";
  d += "Project: " + (project.empty() ? std::string("none") : project) + "\n";
  d += "Duration: " + duration_text(p.duration_seconds());
  ev.description = std::move(d);
  ev.categories.push_back("Planned");
  return ev;
}

Response handle_get(Context& c) {
  return c.tx([&](soci::session& s) { return Response::json(feed_json(feed_of(s, c.user.id))); });
}

Response handle_renew(const std::string& public_url, Context& c) {
  // Only the hash of this token is stored, so the plain token exists only in the url of this
  // answer.
  std::string token = crypto::random_token();
  return c.tx([&](soci::session& s) {
    Feed f{c.user.id, chosen_workspaces(c, s), c.now()};
    put_feed(s, f, crypto::sha256_hex(token));
    auto out = feed_json(f);
    // A repeat of this request (a lost answer) gets the feed without its address: the service
    // keeps no copy of it.
    auto repeat = json::serialize(out);
    out["url"] = public_url + "/api/calendar/" + token + std::string(kSuffix);
    auto answer = Response::json(std::move(out));
    // The header carries the answer as it stood before the url was added.
    answer.headers.emplace_back("X-Chronavel-Repeat-Answer", std::move(repeat));
    return answer;
  });
}

Response handle_revoke(Context& c) {
  return c.tx([&](soci::session& s) {
    // delete_feed reports whether a row was removed; if none was, there was no address to revoke.
    if (!delete_feed(s, c.user.id)) not_found("You have no calendar address.");
    return Response::json(json::object{{"ok", true}});
  });
}

// The address is the only sign-in: an unknown or revoked one gets 404, as for any other path.
Response handle_calendar(Context& c) {
  const auto& file = c.params.at("file");
  // The name must end in .ics with something before it: "x.ics" passes, while ".ics" alone and
  // "x.ical" get 404.
  if (file.size() <= kSuffix.size() ||
      file.compare(file.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0)
    not_found("Calendar not found.");
  // Only the token part is hashed, which matches what handle_renew stored.
  std::string hash = crypto::sha256_hex(file.substr(0, file.size() - kSuffix.size()));
  return c.tx([&](soci::session& s) {
    auto feed = feed_by_token_hash(s, hash);
    if (!feed) not_found("Calendar not found.");
    Millis now = c.now();
    std::vector<IcsEvent> events;
    // A workspace the person has left since drops out of the calendar.
    for (const auto& ws : memberships_among(s, feed->user_id, feed->workspace_ids)) {
      // Entries from sixty days ago up to the current millisecond. The start check below then
      // keeps only those that also begin inside the window.
      tracking::EntryFilter f{ws, feed->user_id, std::nullopt, std::nullopt, now - kWindow, now + 1};
      for (const auto& e : tracking::list_entries(s, f, kMaxEntries, 0))
        if (e.start_ms >= now - kWindow) events.push_back(entry_event(e, now));
      // Plans from now to sixty days ahead.
      for (const auto& p : list_plans(s, {ws, feed->user_id, now, now + kWindow}))
        events.push_back(plan_event(p));
    }
    Response r;
    r.content_type = "text/calendar; charset=utf-8";
    r.body = ics_calendar("Chronavel", events);
    // Calendar clients may reuse the document for five minutes, and private keeps shared caches
    // from storing one person's calendar.
    r.headers.emplace_back("Cache-Control", "private, max-age=300");
    return r;
  });
}

}  // namespace

std::vector<RouteRule> feed_routes(std::string public_url) {
  using enum Who;
  constexpr auto none = WorkspaceFrom::none;
  // Managing the address needs a session. The calendar route takes anyone, because its token is
  // the only proof.
  return {
      {{"GET", "/api/calendar/feed", signed_in, none, Tx::read, http::kDefaultBodyLimit, kSessionsOnly},
       handle_get},
      {{"POST", "/api/calendar/feed", signed_in, none, Tx::write, http::kDefaultBodyLimit, kSessionsOnly},
       [url = std::move(public_url)](Context& c) { return handle_renew(url, c); }},
      {{"DELETE", "/api/calendar/feed", signed_in, none, Tx::write, http::kDefaultBodyLimit, kSessionsOnly},
       handle_revoke},
      {{"GET", "/api/calendar/:file", anyone, none, Tx::read}, handle_calendar},
  };
}

}  // namespace chronavel::calendar
