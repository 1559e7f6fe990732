-- Webhooks of a workspace and the durable queue of what they are sent.
--
-- A change writes one outbox row per hook that listens to it, in the change's own transaction,
-- so a change that rolls back sends nothing and a committed one is sent even if the service
-- stops right after. A sender claims a row by writing its claim and a lease; a lease that runs
-- out (the sender died) lets another take the row. The row's id is the delivery id receivers
-- see on every attempt.
CREATE TABLE webhooks (
  id TEXT PRIMARY KEY,
  workspace_id TEXT NOT NULL REFERENCES workspaces (id) ON DELETE CASCADE,
  url TEXT NOT NULL,
  events TEXT NOT NULL,
  secret TEXT NOT NULL,
  enabled INTEGER NOT NULL,
  failures INTEGER NOT NULL,
  disabled_at BIGINT,
  created_at BIGINT NOT NULL,
  updated_at BIGINT NOT NULL
);
CREATE INDEX webhooks_workspace ON webhooks (workspace_id);

CREATE TABLE webhook_outbox (
  id TEXT PRIMARY KEY,
  hook_id TEXT NOT NULL REFERENCES webhooks (id) ON DELETE CASCADE,
  workspace_id TEXT NOT NULL,
  event_type TEXT NOT NULL,
  body TEXT NOT NULL,
  state TEXT NOT NULL,
  attempts INTEGER NOT NULL,
  next_at BIGINT NOT NULL,
  claim TEXT,
  claimed_until BIGINT,
  created_at BIGINT NOT NULL
);
CREATE INDEX webhook_outbox_due ON webhook_outbox (state, next_at);
CREATE INDEX webhook_outbox_hook ON webhook_outbox (hook_id);

CREATE TABLE webhook_deliveries (
  id TEXT PRIMARY KEY,
  hook_id TEXT NOT NULL REFERENCES webhooks (id) ON DELETE CASCADE,
  delivery_id TEXT NOT NULL,
  event_type TEXT NOT NULL,
  attempt INTEGER NOT NULL,
  status_code INTEGER,
  duration_ms BIGINT NOT NULL,
  error TEXT,
  answer TEXT NOT NULL,
  at_ms BIGINT NOT NULL
);
CREATE INDEX webhook_deliveries_hook ON webhook_deliveries (hook_id, at_ms);
