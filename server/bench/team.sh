#!/usr/bin/env bash
# Latency of the team overview (GET /api/workspaces/:id/dashboard) for a workspace of 50 members
# with two years of their entries (about 200 000, five timers running), on SQLite and on
# PostgreSQL side by side. Accounts and the workspace come in over HTTP; memberships and entries
# are written straight into the database. Bounded: DURATION seconds of wrk per run on 127.0.0.1.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
SERVER=${CHRONAVEL_SERVER:-$SERVER}
DURATION=${DURATION:-10}
CONNECTIONS=${CONNECTIONS:-4}
MEMBERS=50
ENTRIES=${ENTRIES:-200000}

# Every member's entries: about 5.5 a day for two years, 30 to 120 minutes long, eleven
# projects' worth of mixes with some time outside any project. The newest entry of the first
# five members is still running. Written in the SQL both databases speak.
entries_sql() {
  local workspace=$1 now=$2
  cat <<SQL
BEGIN;
CREATE TABLE bench_members AS SELECT user_id, ROW_NUMBER() OVER (ORDER BY user_id) - 1 AS n
  FROM workspace_members WHERE workspace_id = '$workspace';
CREATE TABLE bench_projects AS SELECT id, ROW_NUMBER() OVER (ORDER BY id) - 1 AS n
  FROM projects WHERE workspace_id = '$workspace';
INSERT INTO time_entries (id, workspace_id, user_id, description, project_id, billable, start_ms, end_ms,
                          created_at, updated_at)
WITH RECURSIVE seq(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM seq WHERE i < $ENTRIES - 1)
SELECT 'bench-' || i, '$workspace', m.user_id, 'Work ' || i, p.id, i % 2,
       $now - CAST(i / $MEMBERS + 1 AS BIGINT) * 15768000 + (i % $MEMBERS) * 60000,
       CASE WHEN i < 5 THEN NULL
            ELSE $now - CAST(i / $MEMBERS + 1 AS BIGINT) * 15768000 + (i % $MEMBERS) * 60000
                 + CAST(30 + i % 91 AS BIGINT) * 60000 END,
       $now, $now
FROM seq JOIN bench_members m ON m.n = i % $MEMBERS LEFT JOIN bench_projects p ON p.n = i % 11;
DROP TABLE bench_members;
DROP TABLE bench_projects;
COMMIT;
ANALYZE;
SQL
}

# bench_on LABEL [--database URL]: a fresh service, the team, its entries, and the measurements.
bench_on() {
  local label=$1
  shift
  start_service --auth-rate-limit 100000 "$@"

  local token auth workspace now
  token=$(register_bench_user "lead@example.org")
  auth=(-H "Authorization: Bearer $token" -H 'Content-Type: application/json')
  workspace=$(curl -sf -X POST "$URL/api/workspaces" "${auth[@]}" -d '{"name":"Bench Studio","slug":"bench-studio"}' |
    json '["id"]')
  for i in $(seq 1 10); do
    curl -sf -o /dev/null -X POST "$URL/api/projects" "${auth[@]}" -H "X-Workspace-Id: $workspace" \
      -d "{\"name\":\"Project $i\"}"
  done
  local members=()
  for i in $(seq 2 "$MEMBERS"); do
    members+=("$(curl -sf -X POST "$URL/api/auth/register" -H 'Content-Type: application/json' \
      -d "{\"email\":\"member$i@example.org\",\"password\":\"benchmark-pass\",\"name\":\"Member $i\"}" | json '["user"]["id"]')")
  done
  now=$(($(date +%s) * 1000))
  local sql="BEGIN;"
  for id in "${members[@]}"; do
    sql+="INSERT INTO workspace_members (workspace_id, user_id, role, joined_at) VALUES ('$workspace', '$id', 'member', $now);"
  done
  sql+="COMMIT;"
  into_database "$label" <<<"$sql"
  entries_sql "$workspace" "$now" | into_database "$label"
  settle_entries "$label"
  for connections in 1 "$CONNECTIONS"; do
    measure "$label, $connections conn." "/api/workspaces/$workspace/dashboard" "$connections" \
      -H "Authorization: Bearer $token" -H "X-Time-Zone: Europe/Prague"
  done
  stop_pid "$PID"
  rm -rf "$DATA"
}

bench_postgres chronavel_bench

echo "team overview (wrk, ${DURATION}s each, $MEMBERS members, $ENTRIES entries, $(nproc) cores; goal: p99 under 50ms on both)"
bench_on SQLite
bench_on PostgreSQL --database "$BENCH_PG_URL"
