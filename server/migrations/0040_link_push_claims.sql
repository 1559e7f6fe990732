-- A link's time is pushed by one request only: the request that claims the link (sets
-- push_claimed_at while the link is neither pushed nor claimed) calls the tracker, and the claim
-- is cleared when the push ends. A claim older than a minute counts as abandoned.
--
-- Imported links may name instances that are not (or no longer) connections of the entry's
-- workspace; they are kept, never pushed, so the link no longer refers to integration_instances.
-- Deleting an instance deletes its workspace's links itself.
CREATE TABLE time_entry_links_new (
  id TEXT PRIMARY KEY,
  time_entry_id TEXT NOT NULL REFERENCES time_entries (id) ON DELETE CASCADE,
  instance_id TEXT NOT NULL,
  integration_id TEXT NOT NULL,
  link_type TEXT NOT NULL,
  external_issue_id TEXT NOT NULL,
  external_issue_key TEXT NOT NULL,
  external_issue_title TEXT NOT NULL,
  external_issue_url TEXT NOT NULL,
  external_project_name TEXT,
  activity_id BIGINT,
  pushed_at BIGINT,
  push_claimed_at BIGINT,
  UNIQUE (time_entry_id, instance_id)
);
INSERT INTO time_entry_links_new (id, time_entry_id, instance_id, integration_id, link_type, external_issue_id,
  external_issue_key, external_issue_title, external_issue_url, external_project_name, activity_id, pushed_at)
SELECT id, time_entry_id, instance_id, integration_id, link_type, external_issue_id, external_issue_key,
  external_issue_title, external_issue_url, external_project_name, activity_id, pushed_at
FROM time_entry_links;
DROP TABLE time_entry_links;
ALTER TABLE time_entry_links_new RENAME TO time_entry_links;
CREATE INDEX time_entry_links_instance ON time_entry_links (instance_id);
