#!/usr/bin/env bash
# The home page's reads on a long history: 100 000 entries of one user over three years, on
# SQLite. GET /api/time-entries?limit=50 and a year of daily totals, with wrk (bounded).
set -euo pipefail
source "$(dirname "$0")/lib.sh"
ENTRIES=${ENTRIES:-100000}
CONNECTIONS=${CONNECTIONS:-8}
start_service
TOKEN=$(register_bench_user bench@example.org)
AUTH="Authorization: Bearer $TOKEN"
add_named /api/projects P 20 -H "$AUTH" -H 'Content-Type: application/json'
add_named /api/tags T 20 -H "$AUTH" -H 'Content-Type: application/json'
USER_ID=$(curl -sf "$URL/api/auth/me" -H "$AUTH" | json '["user"]["id"]')
WORKSPACE=$(curl -sf "$URL/api/workspaces" -H "$AUTH" | json '[0]["id"]')
NOW_MS=$(($(date +%s) * 1000))
STEP=$((3 * 365 * 24 * 3600 * 1000 / ENTRIES))
# Written straight into the database file: far faster than the API for a long history.
sqlite3 -cmd ".timeout 5000" "$DB" <<SQL
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < $ENTRIES - 1)
INSERT INTO time_entries (id, workspace_id, user_id, description, description_folded, project_id, billable,
                          start_ms, end_ms, created_at, updated_at)
  SELECT printf('bench-%08d', i), '$WORKSPACE', '$USER_ID', 'Task ' || (i % 37), 'task ' || (i % 37),
         (SELECT id FROM projects WHERE rowid = 1 + i % 20), i % 4 <> 0,
         $NOW_MS - (i + 1) * $STEP, $NOW_MS - (i + 1) * $STEP + (5 + i % 11) * 60000, $NOW_MS, $NOW_MS
  FROM n;
INSERT INTO time_entry_tags (time_entry_id, tag_id)
  SELECT e.id, t.id FROM time_entries e JOIN tags t ON t.rowid = 1 + e.rowid % 20 WHERE e.rowid % 2 = 0;
COMMIT;
ANALYZE;
SQL
YEAR_AGO=$(date -u -d '-365 days' +%Y-%m-%dT%H:%M:%S.000Z)
NOW=$(date -u +%Y-%m-%dT%H:%M:%S.000Z)
echo "time entries ($ENTRIES entries over three years, wrk with 1 and $CONNECTIONS connections, ${DURATION:-10}s each)"
echo "  goals: p99 under 10ms for a page of 50, under 25ms for a year of daily totals"
for c in 1 "$CONNECTIONS"; do
  measure "GET /api/time-entries?limit=50, $c conn." "/api/time-entries?limit=50&memberId=$USER_ID" "$c" \
    -H "$AUTH" -H "X-Time-Zone: Europe/Prague"
  measure "GET daily-totals (one year), $c conn." \
    "/api/time-entries/daily-totals?from=$YEAR_AGO&to=$NOW&memberId=$USER_ID" "$c" \
    -H "$AUTH" -H "X-Time-Zone: Europe/Prague"
done
