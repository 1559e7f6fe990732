/*
 * Builds the shared state of every area from the configuration and wires the areas together. The
 * Areas constructor hands each area the pieces it shares with others, then fills in the callbacks
 * through which tracking reaches catalog, periods and integrations without including them.
 * register_routes subscribes the listeners first: tracker pushes, audit, budget alert mail and
 * rejection notices. It then gathers every area's route rules into one list and adds each through
 * the pipeline. Several listeners work in two steps, one inside the write's transaction and one
 * after the commit, so stored rows and outgoing mail agree.
 */
#include "app/areas.hpp"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <tuple>

#include <boost/json/object.hpp>

#include "account/routes.hpp"
#include "admin/routes.hpp"
#include "audit/routes.hpp"
#include "calendar/feed.hpp"
#include "calendar/routes.hpp"
#include "catalog/budgets.hpp"
#include "catalog/events.hpp"
#include "catalog/routes.hpp"
#include "catalog/store.hpp"
#include "goals/routes.hpp"
#include "integrations/outbound.hpp"
#include "integrations/routes.hpp"
#include "notifications/routes.hpp"
#include "notifications/store.hpp"
#include "periods/events.hpp"
#include "periods/routes.hpp"
#include "pipeline/openapi.hpp"
#include "reports/routes.hpp"
#include "tracking/events.hpp"
#include "tracking/routes.hpp"
#include "webhooks/routes.hpp"
#include "workspaces/routes.hpp"
#include "workspaces/store.hpp"

namespace chronavel {

namespace {

// Configured origins plus the desktop shell's and the public URL's; sorting and then unique drops
// repeats, so a configured origin equal to the public URL's origin is kept once.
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
           {.on_length = [this](std::size_t waiting) { metrics.mail_queue_length(waiting); }}),
      webhooks(db, integrations.secrets, public_url) {
  // The outbound setup runs before the two allow_private switches are set on the integrations and
  // webhooks clients.
  integrations::init_outbound();
  integrations.outbound.allow_private = config.allow_private_trackers;
  webhooks.outbound.allow_private = config.allow_private_webhooks;
  webhooks.retry_seconds = config.webhook_retry_seconds;
  // Webhook mail goes through the same queue as the rest, so it shares its sender and its length
  // figure.
  webhooks.mail = [this](Mail m) { mail.enqueue(std::move(m)); };
  account.github = config.github;
  account.google = config.google;
  account.personal_workspace = workspaces::create_personal_workspace;
  // Tracking sees the other areas only through these function members: link targets, closed
  // periods, name lookups and creation of projects and tags.
  tracking.link_targets = integrations::link_targets;
  tracking.closed_periods = periods::closed_periods;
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
  // Booking checks use the pipeline's clock, the same clock the budget alerts below use.
  tracking.check_booking = [this](soci::session& s, const std::string& workspace_id,
                                  const std::string& project_id) {
    catalog::refuse_when_budget_used(s, workspace_id, project_id, pipeline.clock());
  };
  tracking.names.make_tag = [](soci::session& s, const std::string& workspace_id, const std::string& name) {
    return catalog::create_named(s, catalog::Named::tag, workspace_id, name);
  };
}

namespace {

// Whether the service and its database answer: for load balancers and monitoring.
http::Response handle_health(Context& c) {
  // Healthy gives 200 with both fields "ok"; otherwise 503, whose body also carries statusCode and
  // statusMessage beside the two fields.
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
  // Queued after the answer, and only when there is something to push: finished entries with links
  // still waiting.
  events.subscribe<tracking::EntryFinished>([&state](const tracking::EntryFinished& e) {
    if (e.links_waiting) integrations::queue_pushes(state, e.workspace_id, {e.entry_id}, e.time_zone);
  });
  events.subscribe<tracking::EntryChanged>([&state](const tracking::EntryChanged& e) {
    // A change queues a push only once the entry has stopped and has links; running entries are
    // skipped.
    if (!e.running && e.has_links)
      integrations::queue_pushes(state, e.workspace_id, {e.entry_id}, e.time_zone);
  });
  events.subscribe<tracking::EntriesImported>([&state](const tracking::EntriesImported& e) {
    if (!e.linked_entry_ids.empty())
      integrations::queue_pushes(state, e.workspace_id, e.linked_entry_ids, e.time_zone);
  });
}

// Budget alerts: whether a write crossed a threshold is decided on the write's own transaction
// (the claim row commits with it, so of two copies of the service only one claims); after the
// commit the claimed alerts are taken from the database and mailed to the owners and admins.
// The listeners own it.
class BudgetAlerts : public std::enable_shared_from_this<BudgetAlerts> {
 public:
  // Holds Areas by reference, so it must not outlive it. shared_from_this needs the object made by
  // make_shared, as register_routes does. Each listener keeps a shared_ptr to it, so it lives as
  // long as the subscriptions.
  explicit BudgetAlerts(Areas& areas) : areas_(areas) {}

  void subscribe(EventBus& events) {
    on<tracking::EntryFinished>(events);
    // Subscribed by hand rather than through on<> so that a change to a running entry records
    // nothing. The mail step is still subscribed and returns at once when no hint is waiting.
    events.subscribe_in_transaction<tracking::EntryChanged>(
        [self = shared_from_this()](soci::session& s, const tracking::EntryChanged& e) {
          if (!e.running) self->record(s, e.workspace_id);
        });
    events.subscribe<tracking::EntryChanged>(
        [self = shared_from_this()](const tracking::EntryChanged& e) { self->mail(e.workspace_id); });
    on<tracking::EntriesImported>(events);
    on<catalog::RatesChanged>(events);
  }

 private:
  template <class Event>
  void on(EventBus& events) {
    events.subscribe_in_transaction<Event>(
        [self = shared_from_this()](soci::session& s, const Event& e) { self->record(s, e.workspace_id); });
    events.subscribe<Event>([self = shared_from_this()](const Event& e) { self->mail(e.workspace_id); });
  }

  // When the helper reports nothing claimed, no hint is left. The set merges several writes to one
  // workspace into one mailing.
  void record(soci::session& s, const std::string& workspace_id) {
    if (!catalog::record_budget_alerts(s, workspace_id, areas_.pipeline.clock())) return;
    // Only a hint that mail may wait (the transaction may still roll back): the rows decide.
    std::lock_guard lock(mutex_);
    waiting_.insert(workspace_id);
  }

  void mail(const std::string& workspace_id) {
    {
      std::lock_guard lock(mutex_);
      // erase answers how many it removed, so a hint is consumed once; with none left, no database
      // work is done.
      if (!waiting_.erase(workspace_id)) return;
    }
    std::vector<Mail> out;
    areas_.pipeline.db.write([&](soci::session& s) {
      // Cleared first, so out only ever holds the mails of the lambda's last run.
      out.clear();
      auto alerts = catalog::take_unmailed_alerts(s, workspace_id, areas_.pipeline.clock());
      if (alerts.empty()) return;
      auto recipients = catalog::budget_recipients(s, workspace_id);
      // One mail per alert and recipient: 2 alerts and 3 recipients give 6 mails, each linking to
      // its project.
      for (const auto& a : alerts)
        for (const auto& r : recipients)
          out.push_back({r.email, a.text,
                         a.text + ".\n\nOpen the project: " + areas_.account.public_url + "/projects/" +
                             a.project_id + "\n"});
    });
    // Queued only after the write has returned, outside the lock.
    for (auto& m : out) areas_.mail.enqueue(std::move(m));
  }

  Areas& areas_;
  std::mutex mutex_;
  std::set<std::string> waiting_;
};
// A rejected week goes back to its member by mail with the reviewer's comment, once the
// rejection is committed.
void tell_rejections(Areas& areas) {
  // In the member's inbox with the rejection itself: both commit or neither.
  areas.pipeline.events.subscribe_in_transaction<periods::WeekReviewed>(
      [&areas](soci::session& s, const periods::WeekReviewed& e) {
        if (e.status != "rejected") return;
        std::string text = "Your week of " + e.week_start + " was returned";
        // The comment is appended only when present and not empty, e.g. "Your week of 2024-03-04
        // was returned: missing Friday".
        if (e.comment && !e.comment->empty()) text += ": " + *e.comment;
        notifications::add(s, {e.user_id, e.workspace_id, "approval", text, "/timesheets"},
                           areas.pipeline.clock());
      });
  areas.pipeline.events.subscribe<periods::WeekReviewed>([&areas](const periods::WeekReviewed& e) {
    if (e.status != "rejected") return;
    // One pass over the members finds both the member's address and the reviewer's name, which
    // falls back to the email when the name is empty.
    auto [email, reviewer, workspace] = areas.pipeline.db.read([&](soci::session& s) {
      std::string to, by;
      for (const auto& m : workspaces::members_of(s, e.workspace_id)) {
        if (m.id == e.user_id) to = m.email;
        if (m.id == e.actor_id) by = m.name.empty() ? m.email : m.name;
      }
      return std::tuple{to, by, workspaces::workspace_name(s, e.workspace_id)};
    });
    // No address found means the user is no longer a member, and no mail is sent.
    if (email.empty()) return;
    areas.mail.enqueue({email, "Your week of " + e.week_start + " was returned",
                        reviewer + " rejected your timesheet for the week of " + e.week_start + " in " +
                            workspace + ":\n\n" + e.comment.value_or("") +
                            "\n\nCorrect your entries and submit the week again: " +
                            areas.workspaces.public_url + "/timesheets\n"});
  });
}

}  // namespace

// The listeners are subscribed before any route is added.
void register_routes(http::Router& router, Areas& areas) {
  push_time_to_trackers(areas.pipeline.events, areas.integrations);
  audit::record_changes(areas.pipeline.events);
  std::make_shared<BudgetAlerts>(areas)->subscribe(areas.pipeline.events);
  tell_rejections(areas);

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
  append(rules, audit::routes());
  append(rules, notifications::routes());
  append(rules, periods::routes());
  append(rules, webhooks::routes(areas.webhooks));
  // Last, and it reads the table when asked, so it describes every route above.
  rules.push_back({{"GET", "/api/openapi.json", Who::anyone, WorkspaceFrom::none, Tx::own}, handle_openapi});
  // Each rule goes through add_route, which adds admission and the transaction around its handler.
  for (const auto& rule : rules) add_route(router, areas.pipeline, rule);
  // Webhook listeners are subscribed after the routes, and the sender starts last, once everything
  // it serves is in place.
  webhooks::subscribe(areas.pipeline.events, areas.webhooks);
  areas.webhooks.sender.start();
}

}  // namespace chronavel
