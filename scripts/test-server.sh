#!/usr/bin/env bash
# Service tests: unit and API tests over real HTTP, against SQLite and a throwaway PostgreSQL,
# in the AddressSanitizer + UBSan build.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/postgres.sh
source scripts/lib/redmine.sh
start_test_postgres
echo "test-server: PostgreSQL at ${CHRONAVEL_TEST_POSTGRES_URL}"
# One real Redmine for the integration tests; both stop when this script ends, also on failure.
start_test_redmine || { echo "test-server: Redmine did not start" >&2; exit 1; }
echo "test-server: Redmine at ${REDMINE_URL}"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build-asan -L server --output-on-failure -j "$(nproc)"
