#!/usr/bin/env bash
# Everything a change can break: the service (ASan + UBSan build, SQLite and PostgreSQL), the
# C++ format, the pages (type check, lint, unit tests, journeys in Chromium) and the desktop shell (under Xvfb).
# Last, a check that none of them left a process running (scripts/lib/procs.sh).
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/procs.sh
procs_run_begin

make --no-print-directory build-asan build || { echo "test-all: build failed"; echo "suites: 0 passed, 1 failed"; exit 1; }

passed=0
failed=0
failures=()
run_suite() {
  local name=$1 script=$2
  if [ ! -x "$script" ]; then return; fi
  echo "== $name ($script)"
  if bash "$script"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    failures+=("$name")
  fi
}
run_suite "process cleanup" scripts/test-procs.sh
run_suite "C++ format" scripts/check-format.sh
run_suite service scripts/test-server.sh
run_suite pages scripts/test-app.sh
run_suite shell scripts/test-shell.sh
run_suite packages scripts/test-packages.sh
echo "== processes left running"
if procs_run_check; then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
  failures+=("processes left running")
fi

[ "$failed" -eq 0 ] || echo "test-all: failed: ${failures[*]}"
echo "suites: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
