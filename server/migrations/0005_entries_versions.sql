-- The version of a workspace's entries gets a row of its own, written last by every transaction
-- that changes entries. On the workspace's row it made every entry write wait behind the
-- workspace and the workspace behind the entry writes, in opposite orders.
CREATE TABLE entries_versions (
  workspace_id TEXT PRIMARY KEY,
  version BIGINT NOT NULL
);
INSERT INTO entries_versions (workspace_id, version) SELECT id, entries_version FROM workspaces;
