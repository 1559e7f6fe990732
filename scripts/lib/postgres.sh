# Throwaway PostgreSQL cluster on 127.0.0.1 for tests and benchmarks.
# Usage: source this file, then `start_test_postgres`; it exports CHRONAVEL_TEST_POSTGRES_URL
# and stops the cluster (and removes its folder) when the calling shell exits, however it exits.
source "$(dirname "${BASH_SOURCE[0]}")/procs.sh"

pg_bin() {
  local dir
  dir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
  [ -n "$dir" ] || { echo "PostgreSQL server binaries not found (scripts/install-deps.sh installs them)" >&2; return 1; }
  echo "$dir"
}

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'
}

start_test_postgres() {
  local bin port dir run_as=()
  bin=$(pg_bin) || return 1
  port=$(free_port)
  dir=$(mktemp -d /tmp/chronavel-pg.XXXXXX)
  track_temp "$dir"
  if [ "$(id -u)" -eq 0 ]; then
    chown postgres:postgres "$dir"
    run_as=(runuser -u postgres --)
  fi
  "${run_as[@]}" "$bin/initdb" -D "$dir/data" -U postgres --auth=trust --no-sync -E UTF8 >"$dir/initdb.log" 2>&1 ||
    { cat "$dir/initdb.log" >&2; return 1; }
  "${run_as[@]}" "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w \
    -o "-c listen_addresses=127.0.0.1 -p $port -c unix_socket_directories=$dir -c fsync=off -c max_connections=200" \
    start >/dev/null || { cat "$dir/server.log" >&2; stop_test_postgres "$bin" "$dir"; return 1; }
  export CHRONAVEL_TEST_POSTGRES_URL="postgresql://postgres@127.0.0.1:$port/postgres"
  export CHRONAVEL_TEST_POSTGRES_DIR="$dir"
  # pg_ctl stops it first (a fast shutdown, whoever is still connected); the recorded id is the
  # fallback and what the end-of-run check looks for.
  track_pid "$(head -1 "$dir/data/postmaster.pid")"
  on_exit stop_test_postgres "$bin" "$dir"
}

stop_test_postgres() {
  local bin=$1 dir=$2 run_as=()
  [ "$(id -u)" -eq 0 ] && run_as=(runuser -u postgres --)
  "${run_as[@]}" "$bin/pg_ctl" -D "$dir/data" -m fast stop >/dev/null 2>&1 || true
  rm -rf "$dir"
}
