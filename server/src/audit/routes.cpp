#include "audit/routes.hpp"

#include <charconv>

#include <boost/json/array.hpp>

#include "audit/store.hpp"
#include "core/errors.hpp"
#include "http/query_params.hpp"

namespace chronavel::audit {

namespace json = boost::json;

namespace {

// The cursor names the last event of a page ("<at>.<id>"): the next page holds the events
// older than it, so events written meanwhile (all newer) neither repeat nor shift a page.
std::string cursor_of(const json::object& event) {
  auto at = parse_iso8601(std::string(event.at("at").as_string()));
  return std::to_string(at.value_or(0)) + "." + std::string(event.at("id").as_string());
}

std::pair<Millis, std::string> read_cursor(const std::string& text) {
  auto dot = text.find('.');
  Millis at = 0;
  if (dot == std::string::npos || dot == 0 || dot + 1 == text.size() ||
      std::from_chars(text.data(), text.data() + dot, at).ptr != text.data() + dot)
    bad_request("cursor is not one this list gave.");
  return {at, text.substr(dot + 1)};
}

http::Response handle_list(Context& c) {
  const auto& req = c.request;
  Filter f;
  f.workspace_id = c.access.workspace_id;
  f.from = query_instant(req, "from");
  f.to = query_instant(req, "to");
  if (f.from && f.to && *f.from > *f.to) bad_request("from must not be after to.");
  f.actor_id = query_text(req, "actorId");
  f.subject_type = query_text(req, "subjectType");
  f.subject_id = query_text(req, "subjectId");
  if (auto cursor = query_text(req, "cursor")) f.after = read_cursor(*cursor);
  f.limit = static_cast<int>(query_int(req, "limit", 50, 1, 200));
  // Owners and admins read the whole log; anyone else only the events of their own entries
  // (deleted ones included), which is all their filters can then match.
  if (!workspaces::can_edit_resources(c.access.role)) f.subject_owner_id = c.user.id;
  auto events = c.tx([&](soci::session& s) { return list(s, f); });
  json::value next = nullptr;
  if (static_cast<int>(events.size()) > f.limit) {
    events.resize(f.limit);
    next = json::value(cursor_of(events.back()));
  }
  json::array out;
  for (auto& e : events) out.push_back(std::move(e));
  return http::Response::json(json::object{{"events", std::move(out)}, {"nextCursor", std::move(next)}});
}

}  // namespace

std::vector<RouteRule> routes() {
  return {{{"GET", "/api/workspaces/:id/audit", Who::member, WorkspaceFrom::path, Tx::read}, handle_list}};
}

void record_changes(EventBus& events) {
  events.subscribe_in_transaction<Changed>(
      [](soci::session& s, const Changed& change) { insert(s, change); });
}

}  // namespace chronavel::audit
