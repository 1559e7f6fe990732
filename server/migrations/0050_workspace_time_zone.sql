-- Each workspace keeps the zone its local dates (budget months, lock dates, approval weeks) are
-- counted in. Workspaces that existed before take the zone last seen from their first owner,
-- the person most likely to have set it up where it works; without one, UTC.
ALTER TABLE workspaces ADD COLUMN time_zone TEXT NOT NULL DEFAULT 'UTC';
UPDATE workspaces SET time_zone = COALESCE(
  (SELECT u.time_zone FROM workspace_members m JOIN users u ON u.id = m.user_id
   WHERE m.workspace_id = workspaces.id AND m.role = 'owner' AND u.time_zone IS NOT NULL AND u.time_zone <> ''
   ORDER BY m.joined_at, u.id LIMIT 1),
  'UTC');
