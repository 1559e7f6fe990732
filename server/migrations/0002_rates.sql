-- Hourly billing rates on three levels: the workspace's default, a project's, and one tag's within
-- one project. Each level keeps a history; a rate applies from `effective_from` until the next one.
--
-- `rate` is in minor units of the level's currency per hour (the workspace's currency for workspace
-- rates, the project's for project and tag rates). `effective_from` is the first calendar day the
-- rate applies, as 'YYYY-MM-DD' text: fixed width, so text order is date order on both databases,
-- and it compares directly with the local day of an entry's start. One rate per level and day: a
-- second rate for the same day replaces the first.

CREATE TABLE workspace_rates (
  id TEXT PRIMARY KEY,
  workspace_id TEXT NOT NULL REFERENCES workspaces (id) ON DELETE CASCADE,
  rate BIGINT NOT NULL CHECK (rate >= 0),
  effective_from TEXT NOT NULL,
  created_at BIGINT NOT NULL
);
CREATE UNIQUE INDEX workspace_rates_day ON workspace_rates (workspace_id, effective_from);

CREATE TABLE project_rates (
  id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
  rate BIGINT NOT NULL CHECK (rate >= 0),
  effective_from TEXT NOT NULL,
  created_at BIGINT NOT NULL
);
CREATE UNIQUE INDEX project_rates_day ON project_rates (project_id, effective_from);

CREATE TABLE project_tag_rates (
  id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
  tag_id TEXT NOT NULL REFERENCES tags (id) ON DELETE CASCADE,
  rate BIGINT NOT NULL CHECK (rate >= 0),
  effective_from TEXT NOT NULL,
  created_at BIGINT NOT NULL
);
CREATE UNIQUE INDEX project_tag_rates_day ON project_tag_rates (project_id, tag_id, effective_from);
CREATE INDEX project_tag_rates_tag ON project_tag_rates (tag_id);

-- Earnings and project figures sum index ranges of one project's billable entries by start
-- without reading the table; the id at the end finds an entry's tags without reading it either.
CREATE INDEX time_entries_workspace_project
  ON time_entries (workspace_id, project_id, billable, start_ms, end_ms, id);
