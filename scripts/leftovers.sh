#!/usr/bin/env bash
# leftovers.sh COMMAND [ARG...]: runs one test or benchmark script (or any command) the way
# `make test` and `make bench` run theirs, then lists whatever it left running, ends it, and
# fails if there was anything. E.g. `bash scripts/leftovers.sh server/bench/concurrent_writes.sh`.
set -uo pipefail
source "$(dirname "$0")/lib/procs.sh"
[ $# -gt 0 ] || { echo "usage: leftovers.sh COMMAND [ARG...]" >&2; exit 2; }
procs_run_begin
"$@"
status=$?
procs_run_check || exit 1
exit "$status"
