#!/usr/bin/env bash
# Throughput and p99 of the health endpoint and two authenticated reads, measured in one run
# with wrk on 127.0.0.1 (bounded: DURATION seconds per endpoint).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
SERVER="$ROOT/build/server/chronavel-server"
DURATION=${DURATION:-10}
CONNECTIONS=${CONNECTIONS:-64}
DATA=$(mktemp -d /tmp/chronavel-bench.XXXXXX)
LOG="$DATA/server.log"

"$SERVER" --listen 127.0.0.1:0 --data-dir "$DATA" --no-access-log --password-hash minimal >"$LOG" 2>&1 &
PID=$!
trap 'kill $PID 2>/dev/null || true; wait $PID 2>/dev/null || true; rm -rf "$DATA"' EXIT
for _ in $(seq 1 100); do grep -q "listening on" "$LOG" && break; sleep 0.05; done
URL=$(grep -o 'http://[0-9.:]*' "$LOG" | head -1)

TOKEN=$(curl -sf -X POST "$URL/api/auth/register" -H 'Content-Type: application/json' \
  -d '{"email":"bench@example.org","password":"benchmark-pass","name":"Bench"}' |
  python3 -c 'import json,sys; print(json.load(sys.stdin)["token"])')
for i in $(seq -w 1 50); do
  curl -sf -o /dev/null -X POST "$URL/api/projects" -H "Authorization: Bearer $TOKEN" \
    -H 'Content-Type: application/json' -d "{\"name\":\"Project $i\",\"description\":\"Client work number $i\"}"
done

measure() {
  local label=$1 path=$2
  shift 2
  local out rps p99
  out=$(wrk -t2 -c"$CONNECTIONS" -d"${DURATION}s" --latency "$@" "$URL$path")
  rps=$(echo "$out" | awk '/Requests\/sec/ {print $2}')
  p99=$(echo "$out" | awk '$1 == "99%" {print $2}')
  if echo "$out" | grep -q "Non-2xx"; then echo "  $label: non-2xx answers seen" >&2; fi
  printf '  %-34s %10s req/s   p99 %s\n' "$label" "$rps" "$p99"
  echo "$label|$rps" >>"$DATA/rps.txt"
}

echo "service HTTP (wrk -t2 -c$CONNECTIONS, ${DURATION}s each, SQLite, $(nproc) cores)"
measure "GET /api/health" /api/health
measure "GET /api/auth/me" /api/auth/me -H "Authorization: Bearer $TOKEN"
measure "GET /api/projects (50 projects)" /api/projects -H "Authorization: Bearer $TOKEN"
python3 - "$DATA" <<'PY'
import sys, pathlib
rows = [l.split("|") for l in (pathlib.Path(sys.argv[1]) / "rps.txt").read_text().splitlines()]
health = float(rows[0][1])
for name, v in rows[1:]:
    print(f"  {name}: {100 * float(v) / health:.0f}% of the health endpoint's throughput")
PY
