#include "app/service.hpp"

#include <algorithm>
#include <filesystem>

#include <boost/json/object.hpp>

#include "account/routes.hpp"
#include "app/openapi.hpp"
#include "app/pipeline.hpp"
#include "admin/routes.hpp"
#include "calendar/routes.hpp"
#include "integrations/outbound.hpp"
#include "integrations/routes.hpp"
#include "catalog/routes.hpp"
#include "goals/routes.hpp"
#include "reports/routes.hpp"
#include "tracking/routes.hpp"
#include "workspaces/routes.hpp"

namespace chronavel {

Service::Service(Config c, std::string url, std::string local, db::Database& database)
    : config(std::move(c)),
      public_url(std::move(url)),
      local_url(std::move(local)),
      db(database),
      mailer(config.smtp, (std::filesystem::path(config.data_dir) / "outbox").string()),
      auth_limiter(config.auth_rate_limit, std::chrono::seconds(60)),
      password_failures(config.auth_rate_limit, std::chrono::minutes(15)),
      // Enough to staff a team in one sitting, too few to turn a workspace into a mail cannon.
      invitation_limiter(50, std::chrono::seconds(3600)),
      // Half the attempts a client has in a minute, for the whole hour.
      reset_mail_limiter(std::max(1, config.auth_rate_limit / 2), std::chrono::seconds(3600)),
      sessions(std::chrono::milliseconds(config.session_cache_ms)),
      secure_cookies(public_url.rfind("https://", 0) == 0),
      secrets(config.effective_secret_key_file()),
      mail([this](const Mail& m) { mailer.send(m); },
           {.on_length = [this](std::size_t waiting) { metrics.mail_queue_length(waiting); }}) {
  integrations::init_outbound();
  allowed_origins = config.allowed_origins;
  // The desktop shell serves its pages from this origin.
  allowed_origins.push_back("app://localhost");
  allowed_origins.push_back(http::origin_of(public_url));
  std::sort(allowed_origins.begin(), allowed_origins.end());
  allowed_origins.erase(std::unique(allowed_origins.begin(), allowed_origins.end()), allowed_origins.end());
}

namespace {

// Whether the service and its database answer: for load balancers and monitoring.
http::Response handle_health(Context& c) {
  if (c.service.db.healthy()) return http::Response::json(boost::json::object{{"status", "ok"}, {"database", "ok"}});
  return http::Response::json(boost::json::object{{"statusCode", 503},
                                                  {"statusMessage", "The database does not answer."},
                                                  {"status", "unavailable"},
                                                  {"database", "unavailable"}},
                              503);
}

// The interface as an OpenAPI document, built from the route table it describes.
http::Response handle_openapi(Context& c) {
  return http::Response::json(openapi_document(c.service.routes));
}

}  // namespace

void register_routes(http::Router& router, Service& service) {
  add_route(router, service, {{"GET", "/api/health", Who::anyone, WorkspaceFrom::none, Tx::own}, handle_health});
  account::register_routes(router, service);
  workspaces::register_routes(router, service);
  catalog::register_routes(router, service);
  tracking::register_routes(router, service);
  reports::register_routes(router, service);
  admin::register_routes(router, service);
  calendar::register_routes(router, service);
  goals::register_routes(router, service);
  integrations::register_routes(router, service);
  // Last, and it reads the table when asked, so it describes every route above.
  add_route(router, service,
            {{"GET", "/api/openapi.json", Who::anyone, WorkspaceFrom::none, Tx::own}, handle_openapi});
}

}  // namespace chronavel
