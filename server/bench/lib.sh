# Shared steps of the service benchmarks: a fresh service on a free loopback port, a signed-up
# user, and wrk runs that print requests/s and p99. Source it; whatever it starts ends when the
# script exits (scripts/lib/procs.sh).
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/procs.sh"

# CHRONAVEL_SERVER runs another build (e.g. one from before a change, for a comparison).
SERVER="${CHRONAVEL_SERVER:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/build/server/chronavel-server}"

# Extra arguments go to the service (e.g. --database URL).
start_service() {
  DATA=$(mktemp -d /tmp/chronavel-bench.XXXXXX)
  track_temp "$DATA"
  "$SERVER" --listen 127.0.0.1:0 --data-dir "$DATA" --no-access-log --password-hash minimal "$@" >"$DATA/server.log" 2>&1 &
  PID=$!
  track_pid "$PID"
  for _ in $(seq 1 200); do grep -qs "listening on" "$DATA/server.log" && break; sleep 0.05; done
  URL=$(grep -o 'http://[0-9.:]*' "$DATA/server.log" | head -1)
  if [ -z "$URL" ]; then
    echo "the service did not start:" >&2
    cat "$DATA/server.log" >&2
    exit 1
  fi
  DB="$DATA/chronavel.db"
}

json() { python3 -c "import json,sys; print(json.load(sys.stdin)$1)"; }

# Prints the token of a new account.
register_bench_user() {
  curl -sf -X POST "$URL/api/auth/register" -H 'Content-Type: application/json' \
    -d "{\"email\":\"$1\",\"password\":\"benchmark-pass\",\"name\":\"Bench\"}" | json '["token"]'
}

# add_named PATH LABEL COUNT CURL-ARGS…: COUNT items named "LABEL 01", "LABEL 02"… posted to PATH.
add_named() {
  local path=$1 label=$2 count=$3 i
  shift 3
  for i in $(seq -w 1 "$count"); do
    curl -sf -o /dev/null -X POST "$URL$path" "$@" -d "{\"name\":\"$label $i\"}"
  done
}

# rated_workspace CURL-ARGS…: prints the caller's first workspace, after giving it a rate of
# 800.00 from 2020 on.
rated_workspace() {
  local workspace
  workspace=$(curl -sf "$URL/api/workspaces" "$@" | json '[0]["id"]')
  curl -sf -o /dev/null -X POST "$URL/api/workspaces/$workspace/rates" "$@" \
    -d '{"rate":80000,"effectiveFrom":"2020-01-01"}'
  echo "$workspace"
}

# bench_postgres NAME: the test PostgreSQL with a fresh database NAME in $BENCH_PG_URL, for the
# benchmarks that run on both databases.
bench_postgres() {
  source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/postgres.sh"
  start_test_postgres
  BENCH_PG_URL="${CHRONAVEL_TEST_POSTGRES_URL%/postgres}/$1"
  "$(pg_bin)/psql" -q "$CHRONAVEL_TEST_POSTGRES_URL" -c "CREATE DATABASE $1"
}

# into_database LABEL: runs the SQL on stdin in the service's database: the SQLite file when
# LABEL is SQLite, else $BENCH_PG_URL.
into_database() {
  if [ "$1" = SQLite ]; then
    sqlite3 -cmd ".timeout 5000" "$DATA/chronavel.db"
  else
    "$(pg_bin)/psql" -q -v ON_ERROR_STOP=1 "$BENCH_PG_URL"
  fi
}

# settle_entries LABEL: on PostgreSQL, leaves time_entries as autovacuum would; without it every
# read re-checks fresh rows' visibility.
settle_entries() {
  [ "$1" = SQLite ] || "$(pg_bin)/psql" -q -v ON_ERROR_STOP=1 "$BENCH_PG_URL" -c "VACUUM ANALYZE time_entries"
}

# measure LABEL PATH CONNECTIONS [wrk arguments…]: one line with requests/s, median and p99; also
# appends "LABEL|RPS" to $DATA/rps.txt. One request goes first so an error stops the run.
measure() {
  local label=$1 path=$2 connections=$3
  shift 3
  local headers=() arg
  for arg in "$@"; do [ "$arg" = "-H" ] || headers+=(-H "$arg"); done
  curl -sf -o /dev/null "${headers[@]}" "$URL$path" || { echo "  $label: the request fails" >&2; return 1; }
  local out rps p50 p99
  out=$(wrk -t"$((connections > 1 ? 2 : 1))" -c"$connections" -d"${DURATION:-10}s" --latency "$@" "$URL$path")
  rps=$(echo "$out" | awk '/Requests\/sec/ {print $2}')
  p50=$(echo "$out" | awk '$1 == "50%" {print $2}')
  p99=$(echo "$out" | awk '$1 == "99%" {print $2}')
  if echo "$out" | grep -q "Non-2xx"; then echo "  $label: non-2xx answers seen" >&2; fi
  printf '  %-44s %10s req/s   median %-9s p99 %s\n' "$label" "$rps" "$p50" "$p99"
  echo "$label|$rps" >>"$DATA/rps.txt"
}
