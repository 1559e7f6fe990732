// The caller's own notifications, across their workspaces: what the bell in the pages shows.
#include "notifications/routes.hpp"

#include <boost/json.hpp>

#include "core/clock.hpp"
#include "core/errors.hpp"
#include "notifications/store.hpp"

namespace chronavel::notifications {

namespace json = boost::json;
using http::Response;

namespace {

// The bell lists the newest; older ones stay stored and still count as unread until read.
constexpr int kListed = 50;

// An absent value becomes JSON null rather than a missing key, so every notification object
// carries the same keys.
json::value text_or_null(const std::optional<std::string>& v) {
  return v ? json::value(*v) : json::value(nullptr);
}

json::object notification_json(const Notification& n) {
  return {{"id", n.id},
          {"workspaceId", text_or_null(n.workspace_id)},
          {"kind", n.kind},
          {"text", n.text},
          {"link", text_or_null(n.link)},
          {"createdAt", format_iso8601(n.created_at)},
          {"readAt", n.read_at ? json::value(format_iso8601(*n.read_at)) : json::value(nullptr)}};
}

Response handle_list(Context& c) {
  return c.tx([&](soci::session& s) {
    // The unread figure counts all of the caller's unread notifications, not just the listed ones,
    // so with 70 unread the answer lists 50 items and says 70.
    auto inbox = inbox_of(s, c.user.id, kListed);
    json::array items;
    for (const auto& n : inbox.items) items.push_back(notification_json(n));
    return Response::json(json::object{{"items", std::move(items)}, {"unread", inbox.unread}});
  });
}

Response handle_read(Context& c) {
  return c.tx([&](soci::session& s) {
    // The update matches only the caller's own rows, so another person's id goes to not_found just
    // like an unknown one.
    if (!mark_read(s, c.user.id, c.params.at("id"), now_ms())) not_found("Notification not found.");
    // A limit of 0 fetches no rows, so this call only recounts the unread ones for the bell.
    return Response::json(json::object{{"unread", inbox_of(s, c.user.id, 0).unread}});
  });
}

Response handle_read_all(Context& c) {
  return c.tx([&](soci::session& s) {
    mark_all_read(s, c.user.id, now_ms());
    // Zero needs no recount, because the update just made in this same transaction read every
    // unread row of the caller.
    return Response::json(json::object{{"unread", 0}});
  });
}

}  // namespace

std::vector<RouteRule> routes() {
  using enum Who;
  constexpr auto none = WorkspaceFrom::none;
  // No route here is tied to a workspace, since the list spans all of the caller's; read-all and
  // :id/read differ in segment count, so neither pattern can match the other's path.
  std::vector<RouteRule> rules{
      {{"GET", "/api/notifications", signed_in, none, Tx::read}, handle_list},
      {{"POST", "/api/notifications/read-all", signed_in, none, Tx::write}, handle_read_all},
      {{"POST", "/api/notifications/:id/read", signed_in, none, Tx::write}, handle_read},
  };
  return rules;
}

}  // namespace chronavel::notifications
