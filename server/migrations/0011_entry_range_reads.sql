-- The calendar's week and day views ask for every entry that overlaps a range. The end bound
-- cannot narrow an index on the start, so the search walks back through older entries; with
-- the end in the index that walk reads the index alone instead of every row.
CREATE INDEX time_entries_workspace_start_end ON time_entries (workspace_id, start_ms, end_ms);
DROP INDEX time_entries_workspace_start;
