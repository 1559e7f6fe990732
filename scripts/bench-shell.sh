#!/usr/bin/env bash
# The shell's figures: start to the main page's load-finished and the PSS of the whole process
# tree after 10 s idle, side by side with a bare WebKitGTK window showing the same pages.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${BUILD_DIR:-build}"
cmake --build "$BUILD" -j 2 --target chronavel chronavel_bench_bare >/dev/null
dbus-run-session -- python3 shell/tests/bench/bench_shell.py "$BUILD/shell/chronavel" \
  "$BUILD/shell/chronavel_bench_bare" "$BUILD/server/chronavel-server" "${SHELL_BENCH_ROUNDS:-3}" 2>&1 |
  grep -vE "dbus-daemon|SpiRegistry|a11y"
# The floating widget's cost: CPU over 60 s with a timer running, widget shown against hidden.
dbus-run-session -- python3 shell/tests/bench/bench_widget_cpu.py "$BUILD/shell/chronavel" \
  "$BUILD/server/chronavel-server" "${WIDGET_BENCH_SECONDS:-60}" 2>&1 | grep -vE "dbus-daemon|SpiRegistry|a11y"
# A running timer against none (window shown and hidden), and the first non-blank paint.
cmake --build "$BUILD" -j 2 --target chronavel_bench_bare >/dev/null
dbus-run-session -- python3 shell/tests/bench/bench_timer_cpu.py "$BUILD/shell/chronavel" \
  "$BUILD/shell/chronavel_bench_bare" "$BUILD/server/chronavel-server" "${TIMER_BENCH_SECONDS:-30}" 2>&1 |
  grep -vE "dbus-daemon|SpiRegistry|a11y"
