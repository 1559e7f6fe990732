-- Connections of a workspace to issue trackers, and the links of time entries to their issues.
-- Settings are JSON; values of password fields are sealed (see integrations/secrets).
CREATE TABLE integration_instances (
  id TEXT PRIMARY KEY,
  workspace_id TEXT NOT NULL REFERENCES workspaces (id) ON DELETE CASCADE,
  adapter_id TEXT NOT NULL,
  name TEXT,
  enabled INTEGER NOT NULL DEFAULT 1,
  settings TEXT NOT NULL,
  tag_mappings TEXT NOT NULL DEFAULT '{}',
  project_mappings TEXT NOT NULL DEFAULT '{}',
  created_at BIGINT NOT NULL
);
CREATE INDEX integration_instances_workspace ON integration_instances (workspace_id, created_at);

CREATE TABLE time_entry_links (
  id TEXT PRIMARY KEY,
  time_entry_id TEXT NOT NULL REFERENCES time_entries (id) ON DELETE CASCADE,
  instance_id TEXT NOT NULL REFERENCES integration_instances (id) ON DELETE CASCADE,
  integration_id TEXT NOT NULL,
  link_type TEXT NOT NULL,
  external_issue_id TEXT NOT NULL,
  external_issue_key TEXT NOT NULL,
  external_issue_title TEXT NOT NULL,
  external_issue_url TEXT NOT NULL,
  external_project_name TEXT,
  activity_id BIGINT,
  pushed_at BIGINT,
  UNIQUE (time_entry_id, instance_id)
);
CREATE INDEX time_entry_links_instance ON time_entry_links (instance_id);
