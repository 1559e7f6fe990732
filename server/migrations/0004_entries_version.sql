-- Counts of a workspace's entries are remembered per version of its entries; every write of
-- an entry, and every delete that unlinks projects or tags from entries, moves the version on.
ALTER TABLE workspaces ADD COLUMN entries_version BIGINT NOT NULL DEFAULT 0;
