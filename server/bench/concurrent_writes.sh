#!/usr/bin/env bash
# Timer writes under contention: 64 connections of start, stop, create and edit for 16 users,
# split over two service processes on one PostgreSQL database (bounded: DURATION seconds).
# Expected: no answer of 500 or more; p99 per process.
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
source "$HERE/lib.sh"
source "$HERE/../../scripts/lib/postgres.sh"
USERS=${USERS:-16}
CONNECTIONS=${CONNECTIONS:-64}
start_test_postgres >/dev/null
DATA=$(mktemp -d /tmp/chronavel-bench.XXXXXX)
track_temp "$DATA"

# Starts one service process on the shared database; sets LAUNCHED to its URL.
launch() {
  local log="$DATA/server-$1.log"
  "$SERVER" --listen 127.0.0.1:0 --data-dir "$DATA/$1" --database "$CHRONAVEL_TEST_POSTGRES_URL" \
    --no-access-log --password-hash minimal --auth-rate-limit 1000 >"$log" 2>&1 &
  track_pid $!
  for _ in $(seq 1 200); do grep -q "listening on" "$log" && break; sleep 0.05; done
  LAUNCHED=$(grep -o 'http://[0-9.:]*' "$log" | head -1)
}
launch a
URL_A=$LAUNCHED
launch b
URL_B=$LAUNCHED
[ -n "$URL_A" ] && [ -n "$URL_B" ] || { echo "a service did not start" >&2; cat "$DATA"/server-*.log >&2; exit 1; }

URL=$URL_A
: >"$DATA/users.txt"
for i in $(seq 1 "$USERS"); do
  token=$(register_bench_user "writer$i@example.org")
  entry=$(curl -sf -X POST "$URL/api/time-entries" -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
    -d '{"startTime":"2024-01-01T08:00:00Z","endTime":"2024-01-01T09:00:00Z"}' | json '["id"]')
  echo "$token $entry" >>"$DATA/users.txt"
done

echo "timer writes: $CONNECTIONS connections, $USERS users, two processes on one PostgreSQL, ${DURATION:-10}s"
half=$((CONNECTIONS / 2))
WRK=()
for side in A B; do
  target=$([ "$side" = A ] && echo "$URL_A" || echo "$URL_B")
  BENCH_USERS="$DATA/users.txt" wrk -t1 -c"$half" -d"${DURATION:-10}s" --latency -s "$HERE/mixed_writes.lua" \
    "$target" >"$DATA/wrk-$side.txt" 2>&1 &
  WRK+=($!)
  track_pid $!
done
wait "${WRK[@]}" || true
total=0
fivexx=0
for side in A B; do
  out="$DATA/wrk-$side.txt"
  rps=$(awk '/Requests\/sec/ {print $2}' "$out")
  p99=$(awk '$1 == "99%" {print $2}' "$out")
  n=$(awk '/answers-5xx/ {print $2}' "$out")
  errors=$(grep -o 'Socket errors.*' "$out" || true)
  printf '  process %s: %10s req/s   p99 %s   answers of 500+: %s %s\n' "$side" "$rps" "$p99" "${n:-?}" "$errors"
  fivexx=$((fivexx + ${n:-1}))
done
running=$(curl -sf "$URL_A/api/health" >/dev/null && echo ok)
echo "  answers of 500 or more in all: $fivexx (goal: 0); health after the run: ${running:-failing}"
grep -h -E "error|deadlock|stayed busy" "$DATA"/server-*.log | head -5 || true
