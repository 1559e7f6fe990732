#!/usr/bin/env bash
# Builds the pages into packages/app/dist. Installs the npm packages first when they are missing
# or older than the lock file.
set -euo pipefail
cd "$(dirname "$0")/../packages/app"

if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund
fi
# The service interface's types follow the committed document (a pull may have changed it).
node scripts/gen-api.mjs --types
npx vite build --logLevel warn
echo "build-pages: packages/app/dist is up to date"
