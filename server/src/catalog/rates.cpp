// Hourly rates: the workspace's default, each project's, and each tag's within a project.
#include <boost/json.hpp>

#include "access/authentication.hpp"
#include "pipeline/pipeline.hpp"
#include "catalog/routes.hpp"
#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "core/errors.hpp"
#include "core/json_body.hpp"
#include "core/local_time.hpp"
#include "reports/earnings.hpp"
#include "access/workspace_access.hpp"

namespace chronavel::catalog {

namespace json = boost::json;
using http::PathParams;
using http::Request;
using http::Response;

namespace {

enum class Level { workspace, project, tag };

// Table and owning column of each level: fixed names, never taken from a request.
struct LevelTable {
  const char* table;
  const char* owner;
};
LevelTable table_of(Level level) {
  switch (level) {
    case Level::workspace:
      return {"workspace_rates", "workspace_id"};
    case Level::project:
      return {"project_rates", "project_id"};
    case Level::tag:
      break;
  }
  return {"project_tag_rates", "project_id"};
}

struct Rate {
  std::string id;
  long long rate = 0;
  std::string effective_from;
  std::string tag_id;  // tag rates only
};

json::object to_json(const Rate& r, Level level) {
  json::object o{{"id", r.id}, {"rate", r.rate}, {"effectiveFrom", r.effective_from}};
  if (level == Level::tag) o["tagId"] = r.tag_id;
  return o;
}

// Newest first day first, so the first rate of a level (or of a tag) is the latest one.
json::array list_rates(soci::session& s, Level level, const std::string& owner_id) {
  auto t = table_of(level);
  Rate r;
  std::string sql = std::string("SELECT id, rate, effective_from, ") +
                    (level == Level::tag ? "tag_id" : "''") + " FROM " + t.table + " WHERE " + t.owner +
                    " = :o ORDER BY effective_from DESC" + (level == Level::tag ? ", tag_id" : "");
  soci::statement st = (s.prepare << sql, soci::into(r.id), soci::into(r.rate), soci::into(r.effective_from),
                        soci::into(r.tag_id), soci::use(owner_id));
  st.execute();
  json::array out;
  while (st.fetch()) out.push_back(to_json(r, level));
  return out;
}

Rate read_rate(const JsonBody& body, Level level) {
  Rate r;
  auto rate = body.optional_int("rate");
  if (!rate) bad_request("rate is required: a whole number of minor units per hour.");
  if (*rate < 0) bad_request("rate must not be negative.");
  if (*rate > reports::kMaxRate) bad_request("rate is too large.");
  r.rate = *rate;
  r.effective_from = body.required_string("effectiveFrom");
  auto day = parse_day_key(r.effective_from);
  if (!day) bad_request("effectiveFrom must be a calendar date written YYYY-MM-DD.");
  if (day->year() < date::year{1970} || day->year() >= date::year{2200})
    bad_request("effectiveFrom must lie between 1970-01-01 and 2199-12-31.");
  if (level == Level::tag) r.tag_id = body.required_string("tagId");
  return r;
}

// One rate per level and first day: a second rate for the same day replaces the first.
void save_rate(soci::session& s, Level level, const std::string& owner_id, Rate& r) {
  r.id = crypto::uuid_v4();
  long long created_at = now_ms();
  if (level == Level::tag) {
    s << "INSERT INTO project_tag_rates (id, project_id, tag_id, rate, effective_from, created_at) "
         "VALUES (:id, :o, :t, :r, :d, :c) ON CONFLICT (project_id, tag_id, effective_from) "
         "DO UPDATE SET id = excluded.id, rate = excluded.rate, created_at = excluded.created_at",
        soci::use(r.id), soci::use(owner_id), soci::use(r.tag_id), soci::use(r.rate),
        soci::use(r.effective_from), soci::use(created_at);
    return;
  }
  auto t = table_of(level);
  s << std::string("INSERT INTO ") + t.table + " (id, " + t.owner + ", rate, effective_from, created_at) " +
           "VALUES (:id, :o, :r, :d, :c) ON CONFLICT (" + t.owner + ", effective_from) " +
           "DO UPDATE SET id = excluded.id, rate = excluded.rate, created_at = excluded.created_at",
      soci::use(r.id), soci::use(owner_id), soci::use(r.rate), soci::use(r.effective_from),
      soci::use(created_at);
}

void delete_rate(soci::session& s, Level level, const std::string& owner_id, const std::string& rate_id) {
  auto t = table_of(level);
  soci::statement st =
      (s.prepare << std::string("DELETE FROM ") + t.table + " WHERE id = :id AND " + t.owner + " = :o",
       soci::use(rate_id), soci::use(owner_id));
  st.execute(true);
  if (st.get_affected_rows() == 0) not_found("Rate not found.");
}

// The workspace named in the path, with the caller's role there (resolved by the route).
workspaces::Access workspace_in_path(Context& c, soci::session&) { return c.access; }

// A project named in the path must belong to the caller's active workspace.
workspaces::Access project_in_path(Context& c, soci::session& s) {
  const auto& params = c.params;
  auto caller = c.caller();
  int found = 0;
  s << "SELECT COUNT(*) FROM projects WHERE id = :id AND workspace_id = :w", soci::into(found),
      soci::use(params.at("id")), soci::use(caller.access.workspace_id);
  if (found == 0) not_found("Project not found.");
  return caller.access;
}

template <Level level>
Response handle_list(Context& c) {
  const auto& params = c.params;
  return c.tx([&](soci::session& s) {
    if constexpr (level == Level::workspace)
      workspace_in_path(c, s);
    else
      project_in_path(c, s);
    return Response::json(list_rates(s, level, params.at("id")));
  });
}

template <Level level>
Response handle_create(Context& c) {
  const auto& params = c.params;
  const auto& body = c.json();
  auto created = c.tx([&](soci::session& s) {
    auto access = level == Level::workspace ? workspace_in_path(c, s) : project_in_path(c, s);
    auto rate = read_rate(body, level);
    if constexpr (level == Level::tag) {
      int found = 0;
      s << "SELECT COUNT(*) FROM tags WHERE id = :t AND workspace_id = :w", soci::into(found),
          soci::use(rate.tag_id), soci::use(access.workspace_id);
      if (found == 0) bad_request("tagId must name a tag of this workspace.");
    }
    save_rate(s, level, params.at("id"), rate);
    return rate;
  });
  return Response::json(to_json(created, level), 201);
}

template <Level level>
Response handle_delete(Context& c) {
  const auto& params = c.params;
  c.tx([&](soci::session& s) {
    auto access = level == Level::workspace ? workspace_in_path(c, s) : project_in_path(c, s);
    (void)access;
    delete_rate(s, level, params.at("id"), params.at("rateId"));
  });
  return Response::json(json::object{{"ok", true}});
}

}  // namespace

std::vector<RouteRule> rate_routes() {
  using enum Who;
  constexpr auto header = WorkspaceFrom::header, path = WorkspaceFrom::path;
  std::vector<RouteRule> rules{
    {{"GET", "/api/workspaces/:id/rates", member, path, Tx::read}, handle_list<Level::workspace>},
    {{"POST", "/api/workspaces/:id/rates", editor, path, Tx::write}, handle_create<Level::workspace>},
    {{"DELETE", "/api/workspaces/:id/rates/:rateId", editor, path, Tx::write}, handle_delete<Level::workspace>},
    // ":id" is a project of the active workspace here.
    {{"GET", "/api/projects/:id/rate", member, header, Tx::read}, handle_list<Level::project>},
    {{"POST", "/api/projects/:id/rate", editor, header, Tx::write}, handle_create<Level::project>},
    {{"DELETE", "/api/projects/:id/rate/:rateId", editor, header, Tx::write}, handle_delete<Level::project>},
    {{"GET", "/api/projects/:id/rates", member, header, Tx::read}, handle_list<Level::tag>},
    {{"POST", "/api/projects/:id/rates", editor, header, Tx::write}, handle_create<Level::tag>},
    {{"DELETE", "/api/projects/:id/rates/:rateId", editor, header, Tx::write}, handle_delete<Level::tag>},
  };
  return rules;
}

}  // namespace chronavel::catalog
