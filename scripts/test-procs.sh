#!/usr/bin/env bash
# Checks scripts/lib/procs.sh with dummy processes: a script that tracked them ends them and
# removes its folders when it succeeds, fails, is interrupted or is terminated, also when a
# process ignores TERM or was started inside $(...); and the end-of-run check lists (and ends)
# what a script left running. The last line is "procs: N passed, N failed".
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/lib/procs.sh"
work=$(mktemp -d)
track_temp "$work"

passed=0
failed=0
ok() { echo "ok   $1"; passed=$((passed + 1)); }
fail() { echo "FAIL $1: $2"; failed=$((failed + 1)); }

# The script under test. Its dummies ignore SIGINT, as a service that shuts down slowly would
# seem to: only the cleanup ends them. The second one ignores TERM as well.
cat >"$work/child.sh" <<'SH'
set -euo pipefail
source "$PROCS_LIB"
on_exit sh -c "echo first >>'$OUT/order'"
on_exit sh -c "echo second >>'$OUT/order'"
dir=$(mktemp -d)
track_temp "$dir"
echo "$dir" >"$OUT/dirs"
bash -c 'trap "" INT; exec sleep 300' &
track_pid $!
echo $! >>"$OUT/pids"
bash -c 'trap "" INT TERM; exec sleep 300' &
track_pid $!
echo $! >>"$OUT/pids"
# Started in a subshell, as a function whose output is captured would.
inner=$(bash -c 'trap "" INT; exec sleep 300' >/dev/null 2>&1 & track_pid $!; echo $!)
echo "$inner" >>"$OUT/pids"
case $MODE in
  succeed) ;;
  fail) touch "$OUT/ready"; false ;;
  wait) sleep 300 & track_pid $!; touch "$OUT/ready"; wait ;;
  foreground) touch "$OUT/ready"; sleep 300 ;;
esac
touch "$OUT/ready"
SH

alive() { [ -e "/proc/$1" ] && ! grep -q '^State:.*Z' "/proc/$1/status" 2>/dev/null; }

# case NAME MODE SIGNAL TARGET EXPECTED-STATUS
#   TARGET: script (the signal goes to the script alone) or group (as Ctrl-C in a terminal does)
run_case() {
  local name=$1 mode=$2 sig=$3 target=$4 want=$5 out="$work/$1" pid status i
  mkdir -p "$out"
  set -m # its own process group, and SIGINT not ignored as it is for background jobs otherwise
  OUT=$out MODE=$mode PROCS_LIB="$root/scripts/lib/procs.sh" CHRONAVEL_STOP_GRACE=1 bash "$work/child.sh" &
  pid=$!
  set +m
  for ((i = 0; i < 600; i++)); do [ -e "$out/ready" ] && break; sleep 0.05; done
  # Whatever happens below, nothing of this case outlives the test.
  local p
  for p in $(cat "$out/pids" 2>/dev/null); do track_pid "$p"; done
  [ -n "$sig" ] && [ -e "$out/ready" ] && sleep 0.2
  if [ "$sig" ] && [ "$target" = group ]; then kill -s "$sig" -- "-$pid"; elif [ "$sig" ]; then kill -s "$sig" "$pid"; fi
  wait "$pid"
  status=$?
  local left=() dir
  for p in $(cat "$out/pids" 2>/dev/null); do alive "$p" && left+=("$p"); done
  dir=$(cat "$out/dirs" 2>/dev/null)
  if [ "$(wc -l <"$out/pids" 2>/dev/null)" != 3 ]; then
    fail "$name" "the script did not start its three processes"
  elif [ "$status" != "$want" ]; then
    fail "$name" "exit status $status, expected $want"
  elif [ ${#left[@]} -gt 0 ]; then
    fail "$name" "still running: ${left[*]}"
  elif [ -z "$dir" ] || [ -e "$dir" ]; then
    fail "$name" "temporary folder '$dir' left behind"
  elif [ "$(tr '\n' ' ' <"$out/order")" != "second first " ]; then
    fail "$name" "exit steps ran as: $(tr '\n' ' ' <"$out/order")"
  else
    ok "$name: ends its processes (one ignoring TERM, one started in \$(...)), removes its folder, status $status"
  fi
}
run_case success succeed "" - 0
run_case failure fail "" - 1
run_case "SIGINT to the script" wait INT script 130
run_case "SIGTERM to the script" wait TERM script 143
run_case "Ctrl-C in a terminal" foreground INT group 130

# The end-of-run check, in a run of its own: one process handed over and never stopped (recorded),
# one started by a harness without recording it (found by the run's environment).
run_check() {
  CHRONAVEL_PROC_LOG="" OUT=$work PROCS_LIB="$root/scripts/lib/procs.sh" CHRONAVEL_STOP_GRACE=1 bash -c '
    source "$PROCS_LIB"
    procs_run_begin
    bash -c "source \"\$PROCS_LIB\"; sleep 300 & track_pid \$!; echo \$! >\"\$OUT/handed\"; procs_hand_over"
    sleep 300 &
    echo $! >"$OUT/stray"
    procs_run_check
    echo "first check: $?"
    procs_run_check
    echo "second check: $?"
  ' 2>&1
}
report=$(run_check)
handed=$(cat "$work/handed" 2>/dev/null)
stray=$(cat "$work/stray" 2>/dev/null)
for p in $handed $stray; do track_pid "$p"; done
if ! grep -q "^left running: pid $handed (sleep 300), started by bash" <<<"$report"; then
  fail "end-of-run check" "the recorded process was not listed: $report"
elif ! grep -q "^left running: pid $stray (sleep 300), not recorded" <<<"$report"; then
  fail "end-of-run check" "the unrecorded process was not listed: $report"
elif ! grep -q "^first check: 1" <<<"$report"; then
  fail "end-of-run check" "it did not fail: $report"
elif alive "$handed" || alive "$stray"; then
  fail "end-of-run check" "it did not end what it listed"
elif ! grep -q "^second check: 0" <<<"$report"; then
  fail "end-of-run check" "a clean run did not pass: $report"
else
  ok "end-of-run check lists a recorded and an unrecorded leftover, fails, ends them; a clean run passes"
fi

# The script that began the run checks it when it exits, also without asking: a leftover turns
# a successful exit into a failure.
report=$(CHRONAVEL_PROC_LOG="" OUT=$work PROCS_LIB="$root/scripts/lib/procs.sh" bash -c '
  source "$PROCS_LIB"
  procs_run_begin
  bash -c "source \"\$PROCS_LIB\"; sleep 300 & track_pid \$!; echo \$! >\"\$OUT/handed\"; procs_hand_over"
  exit 0
' 2>&1)
status=$?
handed=$(cat "$work/handed" 2>/dev/null)
track_pid "$handed"
if [ "$status" = 1 ] && grep -q "^left running: pid $handed (sleep 300), started by bash" <<<"$report" && ! alive "$handed"; then
  ok "a run that exits with a process left running fails, and the process is ended"
else
  fail "check on exit" "status $status: $report"
fi

echo "procs: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
