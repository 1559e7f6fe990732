#!/usr/bin/env bash
# The main job: the service on 127.0.0.1:8787 with SQLite in ./data, serving the built pages;
# with a display, the desktop shell as well (CHRONAVEL_NO_DESKTOP=1 leaves it out).
set -euo pipefail
cd "$(dirname "$0")/.."
LISTEN="${CHRONAVEL_LISTEN:-127.0.0.1:8787}"
ARGS=(--listen "$LISTEN" --data-dir "${CHRONAVEL_DATA_DIR:-./data}")
if [ -f packages/app/dist/index.html ]; then ARGS+=(--static-dir packages/app/dist); fi

echo "Starting Chronavel: open http://$LISTEN in a browser. Ctrl+C stops it."
build/server/chronavel-server "${ARGS[@]}" &
SERVER=$!
DESKTOP=""
stop() {
  [ -n "$DESKTOP" ] && kill "$DESKTOP" 2>/dev/null || true
  kill "$SERVER" 2>/dev/null || true
}
trap stop INT TERM EXIT
if [ -z "${CHRONAVEL_NO_DESKTOP:-}" ]; then
  # The shell needs the service listening; give it a moment.
  for _ in $(seq 1 50); do curl -sf "http://$LISTEN/api/health" >/dev/null 2>&1 && break; sleep 0.1; done
  CHRONAVEL_API_BASE="http://$LISTEN" bash scripts/run-desktop.sh --if-display &
  DESKTOP=$!
fi
wait "$SERVER"
