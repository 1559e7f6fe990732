#!/usr/bin/env bash
# Starts the built desktop shell against the local service (http://127.0.0.1:8787, or
# CHRONAVEL_API_BASE). With --if-display it does nothing, successfully, when there is no display.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${BUILD_DIR:-build}"
if [ "${1:-}" = "--if-display" ]; then
  shift
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "run-desktop: no display; the desktop shell is not started"
    exit 0
  fi
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run-desktop: no display (DISPLAY or WAYLAND_DISPLAY) to open the desktop shell on" >&2
  exit 1
fi
if [ ! -x "$BUILD/shell/chronavel" ]; then
  echo "run-desktop: $BUILD/shell/chronavel is not built; run 'make build'" >&2
  exit 1
fi
exec "$BUILD/shell/chronavel" --api-base "${CHRONAVEL_API_BASE:-http://127.0.0.1:8787}" "$@"
