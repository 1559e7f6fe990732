#!/usr/bin/env bash
# Prints the benchmark figures of every part that has them, then checks that none of them left a
# process running (scripts/lib/procs.sh): a leftover is listed, ended, and fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/procs.sh
procs_run_begin
for part in server/bench/*.sh scripts/bench-app.sh scripts/bench-shell.sh; do
  [ -x "$part" ] || continue
  echo "== $part"
  "$part"
done
procs_run_check
