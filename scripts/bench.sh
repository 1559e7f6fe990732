#!/usr/bin/env bash
# Prints the benchmark figures of every part that has them.
set -euo pipefail
cd "$(dirname "$0")/.."
for part in server/bench/*.sh scripts/bench-app.sh scripts/bench-shell.sh; do
  [ -x "$part" ] || continue
  echo "== $part"
  "$part"
done
