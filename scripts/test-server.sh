#!/usr/bin/env bash
# Service tests: unit and API tests over real HTTP, against SQLite and a throwaway PostgreSQL,
# in the AddressSanitizer + UBSan build.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/postgres.sh
start_test_postgres
echo "test-server: PostgreSQL at ${CHRONAVEL_TEST_POSTGRES_URL}"
# One real Redmine for the integration tests, stopped with the PostgreSQL cluster, also on failure.
redmine_vars=$(bash scripts/redmine/start-redmine.sh) || { echo "test-server: Redmine did not start" >&2; exit 1; }
set -a; eval "$redmine_vars"; set +a
stop_redmine() { bash scripts/redmine/stop-redmine.sh "$REDMINE_DIR" >/dev/null 2>&1 || true; }
eval "$(trap -p EXIT | sed "s/^trap -- '/trap -- 'stop_redmine; /")"
echo "test-server: Redmine at ${REDMINE_URL}"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build-asan -L server --output-on-failure -j "$(nproc)"
