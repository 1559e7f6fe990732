-- Who pays for a project. A client belongs to one workspace; its name is unique there (case and
-- surrounding spaces aside), which the service checks under the workspace's row lock as it does
-- for projects and tags. A project may name one client; deleting the client leaves its projects
-- and their time in place, without a client.
CREATE TABLE clients (
  id TEXT PRIMARY KEY,
  workspace_id TEXT NOT NULL REFERENCES workspaces (id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  email TEXT,
  address TEXT,
  country TEXT,
  vat_id TEXT,
  currency TEXT NOT NULL,
  archived INTEGER NOT NULL DEFAULT 0,
  created_at BIGINT NOT NULL,
  updated_at BIGINT NOT NULL
);
CREATE INDEX clients_workspace ON clients (workspace_id);

ALTER TABLE projects ADD COLUMN client_id TEXT REFERENCES clients (id) ON DELETE SET NULL;
CREATE INDEX projects_client ON projects (client_id);
