#!/usr/bin/env bash
# Tests of the desktop shell: the unit tests of its core, then the real binary under Xvfb with a
# session bus and openbox as window manager (windows, compiled-in pages, bridge, stores, hot keys, tray,
# closing to the tray, one instance, the away question with stand-ins for notifications and login1, a stop
# made while the service is away and delivered once it is back, Quit).
# Exits non-zero on any failure; the last line is "N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/procs.sh
BUILD="${BUILD_DIR:-build}"

if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null || exit 1
fi
# Only the shell's own targets: the rest of the tree has its own scripts.
if ! cmake --build "$BUILD" -j 2 --target chronavel chronavel_shell_tests chronavel_test_tray_host chronavel_test_login1 \
    chronavel_test_notification_host; then
  echo "0 passed, 1 failed"
  exit 1
fi

passed=0
failed=0

unit_log=$(mktemp)
track_temp "$unit_log"
ctest --test-dir "$BUILD" -R '^shell_' --output-on-failure 2>&1 | tee "$unit_log" | grep -E "\*\*\*Failed|tests passed" || true
unit_total=$(sed -nE 's/.* tests failed out of ([0-9]+).*/\1/p' "$unit_log" | tail -1)
unit_failed=$(sed -nE 's/.* ([0-9]+) tests failed out of.*/\1/p' "$unit_log" | tail -1)
rm -f "$unit_log"
if [ -z "$unit_total" ] || [ "$unit_total" -eq 0 ]; then
  echo "FAIL shell unit tests did not run"
  failed=$((failed + 1))
else
  passed=$((passed + unit_total - unit_failed))
  failed=$((failed + unit_failed))
fi

shots="$BUILD/shell-test"
mkdir -p "$shots"
real_log=$(mktemp)
track_temp "$real_log"
dbus-run-session -- python3 shell/tests/real/test_real_shell.py "$BUILD/shell/chronavel" \
  "$BUILD/server/chronavel-server" "$shots" 2>&1 | grep -vE "dbus-daemon|SpiRegistry|a11y" | tee "$real_log"
real_passed=$(sed -nE 's/^([0-9]+) passed, ([0-9]+) failed$/\1/p' "$real_log" | tail -1)
real_failed=$(sed -nE 's/^([0-9]+) passed, ([0-9]+) failed$/\2/p' "$real_log" | tail -1)
rm -f "$real_log"
if [ -z "$real_passed" ]; then
  echo "FAIL the tests of the real shell did not finish"
  failed=$((failed + 1))
else
  passed=$((passed + real_passed))
  failed=$((failed + real_failed))
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
