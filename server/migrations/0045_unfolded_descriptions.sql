-- The service folds, when it starts, descriptions written before the folded copy existed. Every
-- write sets the copy, so this index holds nothing once that is done, and the start-up check is
-- one seek instead of a read of the whole table.
CREATE INDEX time_entries_description_unfolded ON time_entries (id) WHERE description_folded IS NULL;
