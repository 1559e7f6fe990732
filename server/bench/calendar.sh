#!/usr/bin/env bash
# The calendar's reads on a long history: 100 000 entries of one user over three years plus
# 5 000 plans, on SQLite, one connection. The month report and the week view's two range requests.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
ENTRIES=${ENTRIES:-100000}
PLANS=${PLANS:-5000}
start_service
TOKEN=$(register_bench_user bench@example.org)
AUTH="Authorization: Bearer $TOKEN"
add_named /api/projects P 20 -H "$AUTH" -H 'Content-Type: application/json'
USER_ID=$(curl -sf "$URL/api/auth/me" -H "$AUTH" | json '["user"]["id"]')
WORKSPACE=$(curl -sf "$URL/api/workspaces" -H "$AUTH" | json '[0]["id"]')
NOW_MS=$(($(date +%s) * 1000))
STEP=$((3 * 365 * 24 * 3600 * 1000 / ENTRIES))
PLAN_STEP=$((3 * 365 * 24 * 3600 * 1000 / PLANS))
# Written straight into the database file: far faster than the API for a long history.
sqlite3 -cmd ".timeout 5000" "$DB" <<SQL
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < $ENTRIES - 1)
INSERT INTO time_entries (id, workspace_id, user_id, description, project_id, billable, start_ms, end_ms,
                          created_at, updated_at)
  SELECT printf('bench-%08d', i), '$WORKSPACE', '$USER_ID', 'Task ' || (i % 37),
         (SELECT id FROM projects WHERE rowid = 1 + i % 20), i % 4 <> 0,
         $NOW_MS - (i + 1) * $STEP, $NOW_MS - (i + 1) * $STEP + (5 + i % 11) * 60000, $NOW_MS, $NOW_MS
  FROM n;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < $PLANS - 1)
INSERT INTO scheduled_entries (id, workspace_id, user_id, description, project_id, start_ms, end_ms,
                               created_at, updated_at)
  SELECT printf('plan-%08d', i), '$WORKSPACE', '$USER_ID', 'Plan ' || (i % 13),
         CASE WHEN i % 5 = 0 THEN NULL ELSE (SELECT id FROM projects WHERE rowid = 1 + i % 20) END,
         $NOW_MS - (i + 1) * $PLAN_STEP, $NOW_MS - (i + 1) * $PLAN_STEP + (30 + i % 4 * 30) * 60000, $NOW_MS, $NOW_MS
  FROM n;
COMMIT;
ANALYZE;
SQL
YEAR=$(TZ=Europe/Prague date +%Y)
MONTH=$(TZ=Europe/Prague date +%-m)
# The week the calendar opens on: Monday 00:00 to Sunday 23:59:59.999 local time.
MONDAY=$(TZ=Europe/Prague date -d "$(TZ=Europe/Prague date +%F) -$(($(TZ=Europe/Prague date +%u) - 1)) days" +%F)
FROM=$(date -u -d "TZ=\"Europe/Prague\" $MONDAY 00:00:00" +%Y-%m-%dT%H:%M:%S.000Z)
TO=$(date -u -d "TZ=\"Europe/Prague\" $MONDAY 00:00:00 +7 days -1 second" +%Y-%m-%dT%H:%M:%S.999Z)
echo "calendar ($ENTRIES entries and $PLANS plans over three years, wrk with 1 connection, ${DURATION:-10}s each)"
echo "  goals: p99 under 15ms for the month report, under 10ms for each of the week's two requests"
measure "GET /api/reports/calendar (this month)" "/api/reports/calendar?year=$YEAR&month=$MONTH" 1 \
  -H "$AUTH" -H "X-Time-Zone: Europe/Prague"
measure "GET /api/time-entries (a week, limit 500)" "/api/time-entries?from=$FROM&to=$TO&limit=500" 1 \
  -H "$AUTH" -H "X-Time-Zone: Europe/Prague"
measure "GET /api/scheduled-entries (a week)" "/api/scheduled-entries?from=$FROM&to=$TO" 1 \
  -H "$AUTH" -H "X-Time-Zone: Europe/Prague"
