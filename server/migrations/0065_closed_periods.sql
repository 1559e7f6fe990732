-- Closed periods. A workspace's entries starting before `locked_before` (a local date in the
-- workspace's zone) stay as they are for members; `auto_lock_days` closes each month that many
-- days after it ends, worked out from the clock when asked, so no job has to move the date.
ALTER TABLE workspaces ADD COLUMN locked_before TEXT;
ALTER TABLE workspaces ADD COLUMN auto_lock_days INTEGER;

-- A member's week sent for approval: one row per member and week (the Monday, a local date in
-- the workspace's zone), taken up again when a rejected or withdrawn week is sent once more.
CREATE TABLE week_approvals (
  id TEXT PRIMARY KEY,
  workspace_id TEXT NOT NULL REFERENCES workspaces (id) ON DELETE CASCADE,
  user_id TEXT NOT NULL REFERENCES users (id) ON DELETE CASCADE,
  week_start TEXT NOT NULL,
  status TEXT NOT NULL CHECK (status IN ('pending', 'approved', 'rejected', 'withdrawn')),
  comment TEXT,
  submitted_by TEXT NOT NULL,
  submitted_at BIGINT NOT NULL,
  decided_by TEXT,
  decided_at BIGINT
);
CREATE UNIQUE INDEX week_approvals_one_per_week ON week_approvals (workspace_id, user_id, week_start);
CREATE INDEX week_approvals_by_status ON week_approvals (workspace_id, status, week_start);
