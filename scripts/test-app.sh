#!/usr/bin/env bash
# The pages' checks: production build, type check, lint, unit tests, then the end-to-end
# journeys in Chromium against the real service. Stops at the first failure.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/lib/procs.sh"
app="$root/packages/app"

bash "$root/scripts/build-pages.sh"
cd "$app"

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
npx vitest run -c vitest.e2e.config.ts --reporter=default --reporter=json --outputFile.json="$results/e2e.json"

# One closing line for both runs.
node -e '
  let passed = 0, failed = 0, skipped = 0;
  for (const file of process.argv.slice(1)) {
    const r = JSON.parse(require("fs").readFileSync(file, "utf8"));
    passed += r.numPassedTests; failed += r.numFailedTests; skipped += r.numPendingTests + r.numTodoTests;
  }
  console.log(`app: ${passed} passed, ${failed} failed, ${skipped} skipped`);
' "$results/unit.json" "$results/e2e.json"
