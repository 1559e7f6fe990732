-- One row per committed change of a workspace's data, written in the transaction of the change
-- so a change that rolls back leaves none. No route updates or deletes a row; the workspace's
-- deletion takes its log with it. `before_json` and `after_json` hold the resource as the
-- interface answers it (NULL for none). `subject_owner_id` is whose time entry the subject is,
-- so a member can read the history of their own entries, deleted ones included.
CREATE TABLE audit_events (
  id TEXT PRIMARY KEY,
  workspace_id TEXT NOT NULL REFERENCES workspaces (id) ON DELETE CASCADE,
  at_ms BIGINT NOT NULL,
  actor_id TEXT,
  actor_name TEXT NOT NULL,
  via TEXT NOT NULL CHECK (via IN ('pages', 'api-token', 'import', 'integration')),
  kind TEXT NOT NULL,
  subject_type TEXT NOT NULL,
  subject_id TEXT NOT NULL,
  subject_owner_id TEXT,
  -- 1 for an owner's or admin's change of an entry in a period closed to its member
  closed_period INTEGER NOT NULL DEFAULT 0,
  before_json TEXT,
  after_json TEXT
);
-- Newest first within a workspace, and the same for one subject's history.
CREATE INDEX audit_events_workspace ON audit_events (workspace_id, at_ms, id);
CREATE INDEX audit_events_subject ON audit_events (workspace_id, subject_type, subject_id, at_ms, id);
