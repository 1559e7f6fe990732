#include "app/areas.hpp"

#include <algorithm>
#include <filesystem>

#include <boost/json/object.hpp>

#include "account/routes.hpp"
#include "admin/routes.hpp"
#include "calendar/feed.hpp"
#include "calendar/routes.hpp"
#include "catalog/routes.hpp"
#include "catalog/store.hpp"
#include "goals/routes.hpp"
#include "integrations/outbound.hpp"
#include "integrations/routes.hpp"
#include "pipeline/openapi.hpp"
#include "reports/routes.hpp"
#include "tracking/events.hpp"
#include "tracking/routes.hpp"
#include "workspaces/routes.hpp"
#include "workspaces/store.hpp"

namespace chronavel {

namespace {

std::vector<std::string> allowed_origins(const Config& config, const std::string& public_url) {
  auto origins = config.allowed_origins;
  // The desktop shell serves its pages from this origin.
  origins.push_back("app://localhost");
  origins.push_back(http::origin_of(public_url));
  std::sort(origins.begin(), origins.end());
  origins.erase(std::unique(origins.begin(), origins.end()), origins.end());
  return origins;
}

}  // namespace

Areas::Areas(Config c, std::string public_url, std::string local_url, db::Database& db)
    : config(std::move(c)),
      mailer(config.smtp, (std::filesystem::path(config.data_dir) / "outbox").string()),
      gate(std::chrono::milliseconds(config.session_cache_ms), allowed_origins(config, public_url),
           public_url.rfind("https://", 0) == 0),
      pipeline(db, gate),
      account(db, gate, mail, public_url, config.auth_rate_limit),
      workspaces(db, mailer, public_url, account.auth_limiter),
      tracking(db),
      reports{db, metrics, config.static_dir, local_url, config.worker_threads},
      integrations(db, metrics, config.effective_secret_key_file()),
      mail([this](const Mail& m) { mailer.send(m); },
           {.on_length = [this](std::size_t waiting) { metrics.mail_queue_length(waiting); }}) {
  integrations::init_outbound();
  integrations.outbound.allow_private = config.allow_private_trackers;
  account.github = config.github;
  account.google = config.google;
  account.personal_workspace = workspaces::create_personal_workspace;
  tracking.link_targets = integrations::link_targets;
  tracking.names.project_ids = [](soci::session& s, const std::string& workspace_id) {
    return catalog::ids_by_name(s, catalog::Named::project, workspace_id);
  };
  tracking.names.tag_ids = [](soci::session& s, const std::string& workspace_id) {
    return catalog::ids_by_name(s, catalog::Named::tag, workspace_id);
  };
  tracking.names.make_project = [](soci::session& s, const std::string& workspace_id,
                                   const std::string& currency, const std::string& name) {
    return catalog::create_named(s, catalog::Named::project, workspace_id, name, currency);
  };
  tracking.names.make_tag = [](soci::session& s, const std::string& workspace_id, const std::string& name) {
    return catalog::create_named(s, catalog::Named::tag, workspace_id, name);
  };
}

namespace {

// Whether the service and its database answer: for load balancers and monitoring.
http::Response handle_health(Context& c) {
  if (c.db.healthy()) return http::Response::json(boost::json::object{{"status", "ok"}, {"database", "ok"}});
  return http::Response::json(boost::json::object{{"statusCode", 503},
                                                  {"statusMessage", "The database does not answer."},
                                                  {"status", "unavailable"},
                                                  {"database", "unavailable"}},
                              503);
}

// The interface as an OpenAPI document, built from the route table it describes.
http::Response handle_openapi(Context& c) {
  return http::Response::json(openapi_document(c.pipeline.routes));
}

// Time of finished entries goes to the trackers their links name, after the commit and after
// the answer (failures stay unpushed, for the next save).
void push_time_to_trackers(EventBus& events, integrations::State& state) {
  events.subscribe<tracking::EntryFinished>([&state](const tracking::EntryFinished& e) {
    if (e.links_waiting) integrations::queue_pushes(state, e.workspace_id, {e.entry_id}, e.time_zone);
  });
  events.subscribe<tracking::EntryChanged>([&state](const tracking::EntryChanged& e) {
    if (!e.running && e.has_links)
      integrations::queue_pushes(state, e.workspace_id, {e.entry_id}, e.time_zone);
  });
  events.subscribe<tracking::EntriesImported>([&state](const tracking::EntriesImported& e) {
    if (!e.linked_entry_ids.empty())
      integrations::queue_pushes(state, e.workspace_id, e.linked_entry_ids, e.time_zone);
  });
}

}  // namespace

void register_routes(http::Router& router, Areas& areas) {
  push_time_to_trackers(areas.pipeline.events, areas.integrations);

  std::vector<RouteRule> rules{
      {{"GET", "/api/health", Who::anyone, WorkspaceFrom::none, Tx::own}, handle_health}};
  append(rules, account::routes(areas.account));
  append(rules, workspaces::routes(areas.workspaces));
  append(rules, catalog::routes());
  append(rules, tracking::routes(areas.tracking));
  append(rules, reports::routes(areas.reports));
  append(rules, admin::routes());
  append(rules, calendar::routes());
  append(rules, calendar::feed_routes(areas.account.public_url));
  append(rules, goals::routes());
  append(rules, integrations::routes(areas.integrations));
  // Last, and it reads the table when asked, so it describes every route above.
  rules.push_back({{"GET", "/api/openapi.json", Who::anyone, WorkspaceFrom::none, Tx::own}, handle_openapi});
  for (const auto& rule : rules) add_route(router, areas.pipeline, rule);
}

}  // namespace chronavel
