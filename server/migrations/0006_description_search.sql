-- Descriptions are searched through a case-folded copy that the service computes (full Unicode
-- folding), because SQLite's LOWER folds ASCII only and PostgreSQL's follows its own locale.
-- Rows written before this column existed are folded by the service when it starts.
ALTER TABLE time_entries ADD COLUMN description_folded TEXT;
CREATE INDEX time_entries_user_folded ON time_entries (user_id, description_folded);
