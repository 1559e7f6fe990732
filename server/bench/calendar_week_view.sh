#!/usr/bin/env bash
# The calendar's week view with 200 blocks, laid out and painted in Chromium against the real
# service (the pages are built first). Goal: under 100 ms, median of several runs.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
server="${CHRONAVEL_SERVER:-$root/build/server/chronavel-server}"
if [ ! -x "$server" ]; then
  echo "calendar week view: skipped, no service binary at $server"
  exit 0
fi
bash "$root/scripts/build-pages.sh" >/dev/null
cd "$root/packages/app"
node scripts/bench-calendar.mjs "$server" "$root/packages/app/dist" "${BENCH_RUNS:-9}"
