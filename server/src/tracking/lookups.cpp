// Read-only views of the caller's entries: totals per local day, and suggestions to start from.
#include <algorithm>
#include <set>

#include <boost/json.hpp>

#include "access/workspace_access.hpp"
#include "core/local_time.hpp"
#include "core/text.hpp"
#include "http/query_params.hpp"
#include "tracking/day_totals.hpp"
#include "tracking/entry_store.hpp"
#include "tracking/handlers.hpp"

namespace chronavel::tracking {

namespace json = boost::json;
using http::Response;

namespace {

// Matches the folded copy the store keeps of every description.
std::string like_pattern(const std::string& query) {
  // Folds the query as the stored copy is folded and escapes %, _ and backslash with a backslash
  // so they match literally; "50%" becomes "%50\%%", matching any description that contains it.
  std::string out = "%";
  for (char c : text::fold_case(query)) {
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  return out + "%";
}

}  // namespace

Response handle_daily_totals(Context& c) {
  const auto& req = c.request;
  return c.tx([&](soci::session& s) {
    auto caller = c.caller();
    EntryFilter f;
    f.workspace_id = caller.access.workspace_id;
    f.user_id = workspaces::member_filter(s, f.workspace_id, req);
    f.from = query_instant(req, "from");
    f.to = query_instant(req, "to");
    // Days are counted in the caller's own time zone, so the same spans can total on different
    // dates for callers in other zones.
    LocalTime local(caller.user.time_zone);
    json::array out;
    for (const auto& day : day_totals(finished_spans(s, f), local))
      out.push_back(json::object{{"date", day.date}, {"totalDuration", day.seconds}});
    return Response::json(json::object{{"dailyTotals", std::move(out)}});
  });
}

Response handle_suggestions(Context& ctx) {
  const auto& req = ctx.request;
  return ctx.tx([&](soci::session& s) {
    auto caller = ctx.caller();
    std::optional<std::string> pattern;
    if (auto q = query_text(req, "q")) pattern = like_pattern(*q);
    // The most recent entries first; the first of each description + project + tags wins.
    auto candidates = recent_described(s, caller.access.workspace_id, caller.user.id, pattern, 500);
    std::set<std::string> seen;
    json::array out;
    for (const auto& c : candidates) {
      std::vector<std::string> tags;
      for (const auto& t : c.tags) tags.push_back(t.id);
      // Sorting makes tag order irrelevant, so tags b,a and a,b give one key.
      std::sort(tags.begin(), tags.end());
      // The \x1f separator keeps fields from running together, so description "ab" with project
      // "c" and "a" with "bc" give different keys.
      std::string key = c.description + '\x1f' + (c.project ? c.project->id : "") + '\x1f';
      for (const auto& t : tags) key += t + ",";
      if (!seen.insert(key).second) continue;
      json::array tag_ids;
      for (const auto& t : tags) tag_ids.push_back(json::value(t));
      out.push_back(json::object{{"description", c.description},
                                 {"projectId", c.project ? json::value(c.project->id) : json::value(nullptr)},
                                 {"tagIds", std::move(tag_ids)},
                                 {"links", c.links}});
      // Stops at 20 suggestions even when candidates remain.
      if (out.size() == 20) break;
    }
    return Response::json(std::move(out));
  });
}

}  // namespace chronavel::tracking
