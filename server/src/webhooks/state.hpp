#pragma once
#include <functional>
#include <string>

#include "db/database.hpp"
#include "integrations/outbound.hpp"
#include "integrations/secrets.hpp"
#include "mail/mailer.hpp"
#include "webhooks/sender.hpp"

namespace chronavel::webhooks {

// What webhooks keep: the reach and limits of calls to receivers, the key their secrets are
// sealed with (the trackers' one), and the sender that empties the outbox.
struct State {
  State(db::Database& database, integrations::Secrets& sealed, std::string service_url)
      : db(database), secrets(sealed), public_url(std::move(service_url)), sender(*this) {
    outbound.timeout = std::chrono::seconds(10);
    outbound.connect_timeout = std::chrono::seconds(5);
    // Receivers answer with a status; what they say beyond a page is never shown.
    outbound.max_answer_bytes = 256 * 1024;
    outbound.peer = "webhook receiver";
    outbound.private_option = "--allow-private-webhooks";
  }

  db::Database& db;
  integrations::Secrets& secrets;
  std::string public_url;
  integrations::OutboundRules outbound;
  // The first retry's pause; the later ones grow from it (30 s, 2 min, 10 min, 1 h, 6 h).
  double retry_seconds = 30;
  // Mail to the owners when a hook is disabled; it is queued, never sent on the sender's thread.
  std::function<void(Mail)> mail;
  // Last: its threads stop before the rest goes.
  Sender sender;
};

}  // namespace chronavel::webhooks
