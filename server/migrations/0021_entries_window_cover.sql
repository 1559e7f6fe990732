-- Reads of every member's entries in a window of days (the team overview) walk this index
-- alone, in start order, without touching the table. It begins like the range index it
-- replaces and also holds the end, so the calendar's overlap reads use it the same way.
CREATE INDEX time_entries_workspace_start_cover ON time_entries (workspace_id, start_ms, user_id, end_ms, project_id);
DROP INDEX time_entries_workspace_start_end;
