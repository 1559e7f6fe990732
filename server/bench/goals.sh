#!/usr/bin/env bash
# The dashboard summary, the streak and the progress of five goals for one user with three years
# of entries (100 000, a tracked day every day, so the streak is as long as the history), on
# SQLite and on PostgreSQL side by side, 1 connection. Accounts, projects, tags and goals come in
# over HTTP; entries are written straight into the database. Goals: summary p99 < 20 ms, streak
# p99 < 5 ms, progress p99 < 10 ms. Bounded: DURATION seconds of wrk per request.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
SERVER=${CHRONAVEL_SERVER:-$SERVER}
DURATION=${DURATION:-10}
ENTRIES=${ENTRIES:-100000}

# Evenly over three years, 5 to 14 minutes long, in 20 projects and none, a third tagged,
# the newest one still running. Written in the SQL both databases speak.
entries_sql() {
  local workspace=$1 user=$2 now=$3 step=$((3 * 365 * 86400 * 1000 / ENTRIES))
  cat <<SQL
BEGIN;
CREATE TABLE bench_projects AS SELECT id, ROW_NUMBER() OVER (ORDER BY id) - 1 AS n
  FROM projects WHERE workspace_id = '$workspace';
CREATE TABLE bench_tags AS SELECT id, ROW_NUMBER() OVER (ORDER BY id) - 1 AS n
  FROM tags WHERE workspace_id = '$workspace';
INSERT INTO time_entries (id, workspace_id, user_id, description, project_id, billable, start_ms, end_ms,
                          created_at, updated_at)
WITH RECURSIVE seq(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM seq WHERE i < $ENTRIES - 1)
SELECT 'bench-' || i, '$workspace', '$user', 'Work ' || i, CASE WHEN i % 25 = 0 THEN NULL ELSE p.id END,
       CASE WHEN i % 3 = 0 THEN 0 ELSE 1 END,
       $now - CAST(i + 1 AS BIGINT) * $step,
       CASE WHEN i = 0 THEN NULL ELSE $now - CAST(i + 1 AS BIGINT) * $step + CAST(5 + i % 10 AS BIGINT) * 60000 END,
       $now, $now
FROM seq LEFT JOIN bench_projects p ON p.n = i % 20;
INSERT INTO time_entry_tags (time_entry_id, tag_id)
  SELECT e.id, t.id FROM time_entries e JOIN bench_tags t ON t.n = CAST(SUBSTR(e.id, 7) AS INTEGER) % 10
  WHERE CAST(SUBSTR(e.id, 7) AS INTEGER) % 3 = 0;
DROP TABLE bench_projects;
DROP TABLE bench_tags;
COMMIT;
ANALYZE;
SQL
}

# bench_on LABEL [--database URL]: a fresh service, the user's history, the measurements.
bench_on() {
  local label=$1
  shift
  start_service "$@"

  local token auth workspace user now project tag
  local account
  account=$(curl -sf -X POST "$URL/api/auth/register" -H 'Content-Type: application/json' \
    -d '{"email":"goals@example.org","password":"benchmark-pass","name":"Bench"}')
  token=$(json '["token"]' <<<"$account")
  user=$(json '["user"]["id"]' <<<"$account")
  auth=(-H "Authorization: Bearer $token" -H 'Content-Type: application/json' -H 'X-Time-Zone: Europe/Prague')
  add_named /api/projects Project 20 "${auth[@]}"
  add_named /api/tags Tag 10 "${auth[@]}"
  workspace=$(rated_workspace "${auth[@]}")
  project=$(curl -sf "$URL/api/projects" "${auth[@]}" | json '[0]["id"]')
  tag=$(curl -sf "$URL/api/tags" "${auth[@]}" | json '[0]["id"]')
  for goal in '{"type":"daily","targetSeconds":28800}' '{"type":"weekly","targetSeconds":144000}' \
    '{"type":"daily","targetSeconds":21600,"billable":true}' \
    "{\"type\":\"weekly\",\"targetSeconds\":36000,\"projectId\":\"$project\"}" \
    "{\"type\":\"daily\",\"targetSeconds\":3600,\"tagId\":\"$tag\"}"; do
    curl -sf -o /dev/null -X POST "$URL/api/goals" "${auth[@]}" -d "$goal"
  done
  now=$(($(date +%s) * 1000))
  entries_sql "$workspace" "$user" "$now" | into_database "$label"
  settle_entries "$label"
  echo "  $label: streak $(curl -sf "$URL/api/streak/current" "${auth[@]}" | json '["streak"]') days"
  for path in /api/reports/summary /api/streak/current /api/goals/progress; do
    measure "$label, GET $path" "$path" 1 -H "Authorization: Bearer $token" -H "X-Time-Zone: Europe/Prague"
  done
  stop_pid "$PID"
  rm -rf "$DATA"
}

bench_postgres chronavel_goals_bench

echo "summary, streak, goal progress (wrk, ${DURATION}s each, 1 connection, $ENTRIES entries over 3 years, $(nproc) cores)"
echo "  goals: summary p99 < 20 ms, streak p99 < 5 ms, progress (five goals) p99 < 10 ms"
bench_on SQLite
bench_on PostgreSQL --database "$BENCH_PG_URL"
