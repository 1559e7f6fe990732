#!/usr/bin/env bash
# Throughput and p99 of GET /api/projects/stats over 100 000 finished entries in 50 projects,
# with rates on all three levels, on SQLite. The catalogue comes in over HTTP; rates, entries and
# tag links are written straight into the database file, which is far faster than the API.
# Bounded: DURATION seconds of wrk on 127.0.0.1.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
DURATION=${DURATION:-10}
CONNECTIONS=${CONNECTIONS:-4}  # the second run; the first uses one connection
ENTRIES=${ENTRIES:-100000}
start_service

TOKEN=$(register_bench_user bench@example.org)
AUTH=(-H "Authorization: Bearer $TOKEN" -H 'Content-Type: application/json')
for i in $(seq -w 1 50); do
  currency=CZK
  [ $((10#$i % 3)) -eq 0 ] && currency=EUR
  curl -sf -o /dev/null -X POST "$URL/api/projects" "${AUTH[@]}" -d "{\"name\":\"Project $i\",\"currency\":\"$currency\"}"
done
add_named /api/tags Tag 10 "${AUTH[@]}"
# Rates over the API on each level, so the benchmark also walks the real write path once.
WORKSPACE=$(rated_workspace "${AUTH[@]}")

NOW_MS=$(($(date +%s) * 1000))
sqlite3 -cmd ".timeout 5000" "$DB" <<SQL
BEGIN;
-- Workspace: a second rate half a year ago. Projects: two rates each, the second at a
-- different day per project. Tags: in every fifth project, rates for two of the ten tags.
INSERT INTO workspace_rates (id, workspace_id, rate, effective_from, created_at)
  VALUES ('bench-w2', '$WORKSPACE', 90000, date($NOW_MS / 1000, 'unixepoch', '-180 days'), $NOW_MS);
INSERT INTO project_rates (id, project_id, rate, effective_from, created_at)
  SELECT 'bench-p1-' || id, id, 100000 + (rowid % 7) * 1000, '2020-01-01', $NOW_MS FROM projects;
INSERT INTO project_rates (id, project_id, rate, effective_from, created_at)
  SELECT 'bench-p2-' || id, id, 120000 + (rowid % 5) * 1000,
         date($NOW_MS / 1000, 'unixepoch', '-' || (rowid * 7) || ' days'), $NOW_MS FROM projects;
INSERT INTO project_tag_rates (id, project_id, tag_id, rate, effective_from, created_at)
  SELECT 'bench-t-' || p.id || t.id, p.id, t.id, 150000 + (t.rowid % 4) * 10000,
         date($NOW_MS / 1000, 'unixepoch', '-' || ((p.rowid + t.rowid) * 5) || ' days'), $NOW_MS
  FROM projects p JOIN tags t ON t.rowid <= 2 WHERE p.rowid % 5 = 0;
-- Entries: every 5 minutes backwards from now, 10 to 70 minutes long, two thirds billable,
-- a twentieth without a project; about half carry one tag and a sixth a second one.
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < $ENTRIES - 1)
INSERT INTO time_entries (id, workspace_id, user_id, description, description_folded, project_id, billable,
                          start_ms, end_ms, created_at, updated_at)
  SELECT printf('bench-%08d', i), '$WORKSPACE', (SELECT id FROM users LIMIT 1), 'Work ' || i, 'work ' || i,
         CASE WHEN i % 20 = 0 THEN NULL ELSE (SELECT id FROM projects WHERE rowid = 1 + i % 50) END,
         CASE WHEN i % 3 = 0 THEN 0 ELSE 1 END,
         $NOW_MS - (i + 1) * 300000 * 2, $NOW_MS - (i + 1) * 300000 * 2 + (10 + i % 61) * 60000,
         $NOW_MS, $NOW_MS
  FROM n;
INSERT INTO time_entry_tags (time_entry_id, tag_id)
  SELECT e.id, t.id FROM time_entries e JOIN tags t ON t.rowid = 1 + (e.rowid / 2) % 10 WHERE e.rowid % 2 = 0;
INSERT OR IGNORE INTO time_entry_tags (time_entry_id, tag_id)
  SELECT e.id, t.id FROM time_entries e JOIN tags t ON t.rowid = 1 + (e.rowid * 7) % 10 WHERE e.rowid % 6 = 0;
COMMIT;
ANALYZE;
SQL

entries=$(sqlite3 "$DB" "SELECT COUNT(*) FROM time_entries")
echo "project statistics (wrk, ${DURATION}s each, SQLite, $entries entries, $(nproc) cores; goal: p99 under 50ms)"
# One client at a time gives the time of one answer; several show how answers queue up.
for connections in 1 "$CONNECTIONS"; do
  measure "GET /api/projects/stats, $connections conn." /api/projects/stats "$connections" \
    -H "Authorization: Bearer $TOKEN" -H "X-Time-Zone: Europe/Prague"
done
