#include "app/service.hpp"

#include <algorithm>
#include <filesystem>

#include <boost/json/object.hpp>

#include "account/routes.hpp"
#include "admin/routes.hpp"
#include "catalog/routes.hpp"
#include "reports/routes.hpp"
#include "tracking/routes.hpp"
#include "workspaces/routes.hpp"

namespace chronavel {

Service::Service(Config c, std::string url, db::Database& database)
    : config(std::move(c)),
      public_url(std::move(url)),
      db(database),
      mailer(config.smtp, (std::filesystem::path(config.data_dir) / "outbox").string()),
      auth_limiter(config.auth_rate_limit, std::chrono::seconds(60)),
      sessions(std::chrono::milliseconds(config.session_cache_ms)),
      secure_cookies(public_url.rfind("https://", 0) == 0) {
  allowed_origins = config.allowed_origins;
  // The desktop shell serves its pages from this origin.
  allowed_origins.push_back("app://localhost");
  allowed_origins.push_back(http::origin_of(public_url));
  std::sort(allowed_origins.begin(), allowed_origins.end());
  allowed_origins.erase(std::unique(allowed_origins.begin(), allowed_origins.end()), allowed_origins.end());
}

void register_routes(http::Router& router, Service& service) {
  router.add(
      "GET", "/api/health",
      [](const http::Request&, const http::PathParams&) {
        return http::Response::json(boost::json::object{{"status", "ok"}});
      },
      http::Execution::inline_io);
  account::register_routes(router, service);
  workspaces::register_routes(router, service);
  catalog::register_routes(router, service);
  tracking::register_routes(router, service);
  reports::register_routes(router, service);
  admin::register_routes(router, service);
}

}  // namespace chronavel
