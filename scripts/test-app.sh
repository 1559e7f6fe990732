#!/usr/bin/env bash
# The pages' checks: production build, the generated service types against the service, type
# check, lint, unit tests, then the end-to-end journeys in Chromium against the real service. Stops at the first failure.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/lib/procs.sh"
source "$root/scripts/lib/redmine.sh"
app="$root/packages/app"

bash "$root/scripts/build-pages.sh"
cd "$app"

echo "== service interface (generated/openapi.json against the built service's document)"
CHRONAVEL_SERVER="${CHRONAVEL_SERVER:-$root/build/server/chronavel-server}" node scripts/gen-api.mjs --check

echo "== type check (vue-tsc)"
npx vue-tsc --noEmit -p tsconfig.json

echo "== lint (eslint, prettier)"
npx eslint .
npx prettier --check . --log-level warn

results="$(mktemp -d)"
track_temp "$results"

echo "== unit tests (vitest)"
npx vitest run --reporter=default --reporter=json --outputFile.json="$results/unit.json"

echo "== end-to-end journeys (vitest + Chromium + chronavel-server)"
export CHRONAVEL_SERVER="${CHRONAVEL_SERVER:-$root/build/server/chronavel-server}"
# The journeys start a Redmine of their own; it and every other temporary folder of theirs go
# below $results, so an interrupted run still stops and removes them.
stop_journey_redmines() {
  local dir
  for dir in "$results"/redmine-peer.*; do [ -d "$dir" ] && stop_test_redmine "$dir"; done
  return 0
}
on_exit stop_journey_redmines
TMPDIR="$results" npx vitest run -c vitest.e2e.config.ts --reporter=default --reporter=json --outputFile.json="$results/e2e.json"

# One closing line for both runs.
node -e '
  let passed = 0, failed = 0, skipped = 0;
  for (const file of process.argv.slice(1)) {
    const r = JSON.parse(require("fs").readFileSync(file, "utf8"));
    passed += r.numPassedTests; failed += r.numFailedTests; skipped += r.numPendingTests + r.numTodoTests;
  }
  console.log(`app: ${passed} passed, ${failed} failed, ${skipped} skipped`);
' "$results/unit.json" "$results/e2e.json"
