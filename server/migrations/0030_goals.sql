-- Hour targets per user and workspace. `scope` names what a goal counts ('' all time,
-- 'billable', 'project:<id>', 'tag:<id>') so one unique index keeps one goal per type and
-- scope and a save can replace in one statement.
CREATE TABLE goals (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users (id) ON DELETE CASCADE,
  workspace_id TEXT NOT NULL REFERENCES workspaces (id) ON DELETE CASCADE,
  type TEXT NOT NULL CHECK (type IN ('daily', 'weekly')),
  target_seconds BIGINT NOT NULL CHECK (target_seconds > 0),
  project_id TEXT REFERENCES projects (id) ON DELETE CASCADE,
  tag_id TEXT REFERENCES tags (id) ON DELETE CASCADE,
  billable INTEGER NOT NULL DEFAULT 0,
  scope TEXT NOT NULL,
  active INTEGER NOT NULL DEFAULT 1,
  created_at BIGINT NOT NULL,
  updated_at BIGINT NOT NULL
);
CREATE UNIQUE INDEX goals_one_per_scope ON goals (user_id, workspace_id, type, scope);
CREATE INDEX goals_project ON goals (project_id);
CREATE INDEX goals_tag ON goals (tag_id);
