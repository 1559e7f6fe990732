#!/usr/bin/env bash
# The timer's round trip, start then stop, one connection, on SQLite. Every start and stop writes
# its event to the workspace's log in the same transaction; the goal is a round trip within 1.3×
# of the service without the log. BEFORE_SERVER names such a build (one from before the log) to
# measure it in the same run, one after the other, and print the ratio.
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
source "$HERE/lib.sh"

# round_trip LABEL: median and p99 of one request and the round trips per second of $SERVER.
round_trip() {
  start_service
  local token out rps p50 p99
  token=$(register_bench_user "timer@example.org")
  out=$(BENCH_TOKEN=$token wrk -t1 -c1 -d"${DURATION:-10}s" --latency -s "$HERE/start_stop.lua" "$URL")
  rps=$(echo "$out" | awk '/Requests\/sec/ {print $2}')
  p50=$(echo "$out" | awk '$1 == "50%" {print $2}')
  p99=$(echo "$out" | awk '$1 == "99%" {print $2}')
  if echo "$out" | grep -q "Non-2xx" || ! echo "$out" | grep -q "answers-not-200 0"; then
    echo "  $1: answers other than 200 seen" >&2
  fi
  # Two requests make one round trip.
  ROUND_TRIPS=$(python3 -c "print(round($rps / 2, 1))")
  printf '  %-28s %10s round trips/s   request median %-9s p99 %s\n' "$1" "$ROUND_TRIPS" "$p50" "$p99"
  kill "$PID" 2>/dev/null || true
  wait "$PID" 2>/dev/null || true
}

echo "timer start/stop round trip (SQLite, one connection, ${DURATION:-10}s)"
echo "  goal: within 1.3x of the service before the log (BEFORE_SERVER)"
round_trip "with the log"
after=$ROUND_TRIPS
if [ -n "${BEFORE_SERVER:-}" ]; then
  SERVER=$BEFORE_SERVER round_trip "before the log"
  python3 -c "print('  the round trip takes %.2fx as long as before' % ($ROUND_TRIPS / $after))"
fi
