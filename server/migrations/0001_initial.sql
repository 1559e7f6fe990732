-- Accounts, sessions, workspaces, the catalogue (projects and tags), time entries and feature flags.
-- Written in the SQL that SQLite and PostgreSQL share: ids are TEXT (UUID v4), instants BIGINT
-- milliseconds since the epoch (UTC), booleans INTEGER 0/1.

CREATE TABLE users (
  id TEXT PRIMARY KEY,
  email TEXT NOT NULL,
  email_key TEXT NOT NULL,
  name TEXT NOT NULL,
  password_hash TEXT,
  is_admin INTEGER NOT NULL DEFAULT 0,
  consent_analytics INTEGER NOT NULL DEFAULT 0,
  consent_ads INTEGER NOT NULL DEFAULT 0,
  time_zone TEXT,
  created_at BIGINT NOT NULL,
  updated_at BIGINT NOT NULL
);
CREATE UNIQUE INDEX users_email_key ON users (email_key);

CREATE TABLE sessions (
  id TEXT PRIMARY KEY,
  token_hash TEXT NOT NULL,
  user_id TEXT NOT NULL REFERENCES users (id) ON DELETE CASCADE,
  created_at BIGINT NOT NULL,
  expires_at BIGINT NOT NULL
);
CREATE UNIQUE INDEX sessions_token_hash ON sessions (token_hash);
CREATE INDEX sessions_user ON sessions (user_id);

CREATE TABLE password_resets (
  token_hash TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users (id) ON DELETE CASCADE,
  created_at BIGINT NOT NULL,
  expires_at BIGINT NOT NULL,
  used_at BIGINT
);
CREATE INDEX password_resets_user ON password_resets (user_id);

CREATE TABLE workspaces (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  slug TEXT NOT NULL,
  description TEXT,
  personal INTEGER NOT NULL DEFAULT 0,
  currency TEXT NOT NULL DEFAULT 'CZK',
  created_at BIGINT NOT NULL,
  updated_at BIGINT NOT NULL
);
CREATE UNIQUE INDEX workspaces_slug ON workspaces (slug);

CREATE TABLE workspace_members (
  workspace_id TEXT NOT NULL REFERENCES workspaces (id) ON DELETE CASCADE,
  user_id TEXT NOT NULL REFERENCES users (id) ON DELETE CASCADE,
  role TEXT NOT NULL CHECK (role IN ('owner', 'admin', 'member', 'viewer')),
  joined_at BIGINT NOT NULL,
  PRIMARY KEY (workspace_id, user_id)
);
CREATE INDEX workspace_members_user ON workspace_members (user_id);

CREATE TABLE projects (
  id TEXT PRIMARY KEY,
  workspace_id TEXT NOT NULL REFERENCES workspaces (id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  color TEXT NOT NULL,
  description TEXT,
  currency TEXT NOT NULL,
  archived INTEGER NOT NULL DEFAULT 0,
  created_at BIGINT NOT NULL,
  updated_at BIGINT NOT NULL
);
CREATE INDEX projects_workspace ON projects (workspace_id);

CREATE TABLE tags (
  id TEXT PRIMARY KEY,
  workspace_id TEXT NOT NULL REFERENCES workspaces (id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  color TEXT NOT NULL,
  created_at BIGINT NOT NULL,
  updated_at BIGINT NOT NULL
);
CREATE INDEX tags_workspace ON tags (workspace_id);

-- Deleting a project keeps its entries (they lose the project); deleting a tag removes it
-- from every entry. Both follow from the foreign keys below.
CREATE TABLE time_entries (
  id TEXT PRIMARY KEY,
  workspace_id TEXT NOT NULL REFERENCES workspaces (id) ON DELETE CASCADE,
  user_id TEXT NOT NULL REFERENCES users (id) ON DELETE CASCADE,
  description TEXT NOT NULL DEFAULT '',
  project_id TEXT REFERENCES projects (id) ON DELETE SET NULL,
  billable INTEGER NOT NULL DEFAULT 0,
  start_ms BIGINT NOT NULL,
  end_ms BIGINT,
  created_at BIGINT NOT NULL,
  updated_at BIGINT NOT NULL
);
CREATE INDEX time_entries_workspace_start ON time_entries (workspace_id, start_ms);
CREATE INDEX time_entries_user_start ON time_entries (user_id, start_ms);
CREATE INDEX time_entries_project ON time_entries (project_id);
-- At most one running entry per user, whatever the number of clients starting at once.
CREATE UNIQUE INDEX time_entries_one_running ON time_entries (user_id) WHERE end_ms IS NULL;

CREATE TABLE time_entry_tags (
  time_entry_id TEXT NOT NULL REFERENCES time_entries (id) ON DELETE CASCADE,
  tag_id TEXT NOT NULL REFERENCES tags (id) ON DELETE CASCADE,
  PRIMARY KEY (time_entry_id, tag_id)
);
CREATE INDEX time_entry_tags_tag ON time_entry_tags (tag_id);

CREATE TABLE feature_flags (
  id TEXT PRIMARY KEY,
  flag_key TEXT NOT NULL,
  description TEXT,
  enabled INTEGER NOT NULL DEFAULT 0,
  rollout_percentage INTEGER NOT NULL DEFAULT 100 CHECK (rollout_percentage BETWEEN 0 AND 100),
  created_at BIGINT NOT NULL,
  updated_at BIGINT NOT NULL
);
CREATE UNIQUE INDEX feature_flags_key ON feature_flags (flag_key);

CREATE TABLE feature_flag_overrides (
  id TEXT PRIMARY KEY,
  flag_id TEXT NOT NULL REFERENCES feature_flags (id) ON DELETE CASCADE,
  user_id TEXT REFERENCES users (id) ON DELETE CASCADE,
  workspace_id TEXT REFERENCES workspaces (id) ON DELETE CASCADE,
  enabled INTEGER NOT NULL,
  created_at BIGINT NOT NULL,
  CHECK ((user_id IS NULL) <> (workspace_id IS NULL))
);
CREATE UNIQUE INDEX feature_flag_overrides_user ON feature_flag_overrides (flag_id, user_id);
CREATE UNIQUE INDEX feature_flag_overrides_workspace ON feature_flag_overrides (flag_id, workspace_id);
