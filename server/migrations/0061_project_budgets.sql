-- A project's budget: hours (amount in seconds) or money (amount in minor units of the project's
-- currency), over all time or per calendar month of the workspace's zone. alert_at lists the
-- percentages that alert, ascending, comma-separated ('' for none).
CREATE TABLE project_budgets (
  project_id TEXT PRIMARY KEY REFERENCES projects (id) ON DELETE CASCADE,
  kind TEXT NOT NULL CHECK (kind IN ('hours', 'money')),
  amount BIGINT NOT NULL CHECK (amount > 0),
  period TEXT NOT NULL CHECK (period IN ('total', 'month')),
  alert_at TEXT NOT NULL,
  hard_limit INTEGER NOT NULL DEFAULT 0
);

-- One row per alert sent: the key lets exactly one transaction claim a threshold of a period,
-- whichever copy of the service writes it. period_start is 0 for a budget over all time.
-- mailed_at stays empty until a worker has taken the row to mail its text after the commit.
CREATE TABLE budget_alerts (
  project_id TEXT NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
  period_start BIGINT NOT NULL,
  threshold INTEGER NOT NULL,
  workspace_id TEXT NOT NULL REFERENCES workspaces (id) ON DELETE CASCADE,
  text TEXT NOT NULL,
  created_at BIGINT NOT NULL,
  mailed_at BIGINT,
  PRIMARY KEY (project_id, period_start, threshold)
);
CREATE INDEX budget_alerts_unmailed ON budget_alerts (workspace_id) WHERE mailed_at IS NULL;
