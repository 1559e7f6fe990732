#pragma once
#include <string>

#include "access/authentication.hpp"
#include "account/state.hpp"
#include "app/config.hpp"
#include "db/database.hpp"
#include "http/router.hpp"
#include "integrations/state.hpp"
#include "mail/mail_queue.hpp"
#include "mail/mailer.hpp"
#include "observability/metrics.hpp"
#include "pipeline/pipeline.hpp"
#include "reports/state.hpp"
#include "tracking/state.hpp"
#include "webhooks/state.hpp"
#include "workspaces/state.hpp"

namespace chronavel {

// The service put together: the state of each area, built from the configuration, and what
// they share. Only this folder sees them all.
struct Areas {
  Areas(Config config, std::string public_url, std::string local_url, db::Database& db);

  Config config;
  Metrics metrics;
  Mailer mailer;
  account::Gate gate;
  Pipeline pipeline;
  account::State account;
  workspaces::State workspaces;
  tracking::State tracking;
  reports::State reports;
  integrations::State integrations;
  MailQueue mail;
  // Last: its sender stops first, while the mail queue it reports to still runs.
  webhooks::State webhooks;
};

// Registers every area's routes, and the listeners of what the areas announce.
void register_routes(http::Router& router, Areas& areas);

}  // namespace chronavel
