-- Planned time blocks. They live beside the time entries but are never tracked time: the
-- calendar shows them as plans and sums them apart. A plan always has an end after its start.
-- Deleting a project keeps its plans (they lose the project).
CREATE TABLE scheduled_entries (
  id TEXT PRIMARY KEY,
  workspace_id TEXT NOT NULL REFERENCES workspaces (id) ON DELETE CASCADE,
  user_id TEXT NOT NULL REFERENCES users (id) ON DELETE CASCADE,
  description TEXT NOT NULL DEFAULT '',
  project_id TEXT REFERENCES projects (id) ON DELETE SET NULL,
  start_ms BIGINT NOT NULL,
  end_ms BIGINT NOT NULL,
  created_at BIGINT NOT NULL,
  updated_at BIGINT NOT NULL,
  CHECK (end_ms > start_ms)
);
CREATE INDEX scheduled_entries_workspace_start ON scheduled_entries (workspace_id, start_ms, end_ms);
CREATE INDEX scheduled_entries_workspace_user_start ON scheduled_entries (workspace_id, user_id, start_ms, end_ms);
CREATE INDEX scheduled_entries_project ON scheduled_entries (project_id);
