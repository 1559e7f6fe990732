#!/usr/bin/env bash
# Size of what the browser loads first when it opens the sign-in page: the entry script, every
# script and stylesheet index.html links, and the sign-in page's own chunk with its imports.
# Builds once more with a manifest into a scratch folder, so dist/ stays exactly what ships.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/build-pages.sh" >/dev/null
cd "$root/packages/app"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
npx vite build --manifest --outDir "$out" --emptyOutDir --logLevel warn
node scripts/first-load-size.mjs "$out" src/core/auth/pages/LoginPage.vue 'the sign-in page (/login)'
