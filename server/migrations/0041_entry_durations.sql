-- Entries overlapping a window started at most the longest finished entry's length before it,
-- and no earlier than the oldest running entry. These two indexes answer both in one seek each,
-- and the database keeps them true on every write, whichever path made it; the range reads then
-- start their walk there instead of at the oldest entry.
CREATE INDEX time_entries_workspace_length ON time_entries (workspace_id, (end_ms - start_ms)) WHERE end_ms IS NOT NULL;
CREATE INDEX time_entries_workspace_running ON time_entries (workspace_id, start_ms) WHERE end_ms IS NULL;
