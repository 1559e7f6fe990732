#!/usr/bin/env bash
# Throughput and p99 of the health endpoint and two authenticated reads, measured in one run
# with wrk on 127.0.0.1 (bounded: DURATION seconds per endpoint).
set -euo pipefail
source "$(dirname "$0")/lib.sh"
CONNECTIONS=${CONNECTIONS:-64}
start_service
TOKEN=$(register_bench_user bench@example.org)
for i in $(seq -w 1 50); do
  curl -sf -o /dev/null -X POST "$URL/api/projects" -H "Authorization: Bearer $TOKEN" \
    -H 'Content-Type: application/json' -d "{\"name\":\"Project $i\",\"description\":\"Client work number $i\"}"
done

echo "service HTTP (wrk -t2 -c$CONNECTIONS, ${DURATION:-10}s each, SQLite, $(nproc) cores)"
measure "GET /api/health" /api/health "$CONNECTIONS"
measure "GET /api/auth/me" /api/auth/me "$CONNECTIONS" -H "Authorization: Bearer $TOKEN"
measure "GET /api/projects (50 projects)" /api/projects "$CONNECTIONS" -H "Authorization: Bearer $TOKEN"
python3 - "$DATA" <<'PY'
import sys, pathlib
rows = [l.split("|") for l in (pathlib.Path(sys.argv[1]) / "rps.txt").read_text().splitlines()]
health = float(rows[0][1])
for name, v in rows[1:]:
    print(f"  {name}: {100 * float(v) / health:.0f}% of the health endpoint's throughput")
PY
