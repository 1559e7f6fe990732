-- Reads of every member's entries in a window of days (the team overview) walk this index
-- alone, in start order, without touching the table. It begins like the index it replaces, so
-- the reads that used that one use this one instead.
CREATE INDEX time_entries_workspace_start_cover ON time_entries (workspace_id, start_ms, user_id, end_ms, project_id);
DROP INDEX time_entries_workspace_start;
