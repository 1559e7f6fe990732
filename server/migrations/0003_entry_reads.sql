-- The home page's reads (a member's page of entries, its count, a year of day totals) walk
-- this index alone, without touching the table.
CREATE INDEX time_entries_workspace_user_start ON time_entries (workspace_id, user_id, start_ms, end_ms);
DROP INDEX time_entries_user_start;
