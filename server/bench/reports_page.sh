#!/usr/bin/env bash
# Time for the reports page to paint 31 days with 20 projects, in Chromium against the real
# service: from pressing the sidebar's "Reports" link on another page until the frame that holds
# every bar of the chart and the figures. Entries come in over the API. Goal: < 150 ms (median).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
server="${CHRONAVEL_SERVER:-$root/build/server/chronavel-server}"
dist="$root/packages/app/dist"
if [ ! -x "$server" ] || [ ! -f "$dist/index.html" ]; then
  echo "reports page: skipped, needs $server and the built pages (bash scripts/build-pages.sh)"
  exit 0
fi
cd "$root/packages/app"
node scripts/bench-reports.mjs "$server" "$dist" "${BENCH_RUNS:-9}"
