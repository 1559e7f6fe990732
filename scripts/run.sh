#!/usr/bin/env bash
# The main job: the service on 127.0.0.1:8787 with SQLite in ./data, serving the built pages;
# with a display, the desktop shell as well.
set -euo pipefail
cd "$(dirname "$0")/.."
ARGS=(--listen "${CHRONAVEL_LISTEN:-127.0.0.1:8787}" --data-dir "${CHRONAVEL_DATA_DIR:-./data}")
if [ -f packages/app/dist/index.html ]; then ARGS+=(--static-dir packages/app/dist); fi
if [ -n "${DISPLAY:-}" ] && [ -x build/shell/chronavel ] && [ -x scripts/run-desktop.sh ] && [ -z "${CHRONAVEL_NO_DESKTOP:-}" ]; then
  (sleep 1; bash scripts/run-desktop.sh) &
fi
echo "Starting Chronavel; open the address below in a browser. Ctrl+C stops it."
exec build/server/chronavel-server "${ARGS[@]}"
