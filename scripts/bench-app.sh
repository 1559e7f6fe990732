#!/usr/bin/env bash
# Size of what the browser loads first when it opens the sign-in page: the entry script, every
# script and stylesheet index.html links, and the sign-in page's own chunk with its imports.
# Builds once more with a manifest into a scratch folder, so dist/ stays exactly what ships.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/lib/procs.sh"
bash "$root/scripts/build-pages.sh" >/dev/null
cd "$root/packages/app"
out="$(mktemp -d)"
track_temp "$out"
npx vite build --manifest --outDir "$out" --emptyOutDir --logLevel warn
node scripts/first-load-size.mjs "$out" src/core/auth/pages/LoginPage.vue 'the sign-in page (/login)'

# Time for the home page to draw its entries, in Chromium against the real service (200 entries
# seeded through the API). Goal: 200 entries painted in under 150 ms.
server="${CHRONAVEL_SERVER:-$root/build/server/chronavel-server}"
if [ -x "$server" ]; then
  node scripts/bench-home.mjs "$server" "$out" "${BENCH_RUNS:-9}"
else
  echo "home page: skipped, no service binary at $server"
fi
