# shellcheck shell=bash
# Ends what a test or benchmark script started, however the script ends: success, failure, Ctrl-C,
# TERM or HUP. Source it, then
#   track_pid PID        end PID when the script exits (TERM, then KILL after a grace period)
#   track_temp PATH      remove PATH (a folder or a file) when the script exits
#   on_exit CMD [ARG...] run a command when the script exits
#   stop_pid PID         end a tracked process now
#   procs_hand_over      keep everything running: the caller of this script takes it over
# Exit steps can read the script's exit status in PROCS_STATUS (128 + N after signal N).
# Exit steps run last registered first, so a service goes before the database it uses and a
# folder goes after the processes writing into it. Steps registered in a subshell (e.g. inside
# $(...)) count too: they are kept in a file, not in a variable.
#
# The whole run of `make test` or `make bench` shares one record of every process its scripts
# started: CHRONAVEL_PROC_LOG, a file set by procs_run_begin and inherited by every script below
# it. procs_run_check (run at the latest when the script that began the run exits) lists what in
# that record is still alive, plus any other process still carrying the run's environment (e.g. a
# service started by a Node or Python harness), ends them and fails when there was one.
#
# CHRONAVEL_STOP_GRACE: seconds between TERM and KILL (default 10).

if [ -z "${_PROCS_STEPS:-}" ]; then
  _PROCS_STEPS=$(mktemp "${TMPDIR:-/tmp}/chronavel-procs.XXXXXX")

  # "STATE STARTTIME" of a process, from /proc; fails when there is no such process.
  _procs_stat() {
    local line rest
    read -r line 2>/dev/null </proc/"$1"/stat || return 1
    rest=${line##*) }
    local -a f
    read -ra f <<<"$rest"
    echo "${f[0]} ${f[19]}"
  }

  # Alive and still the process that was recorded (a reused id has another start time).
  # A zombie has ended; its parent only has not read its status yet.
  _procs_alive() {
    local s
    s=$(_procs_stat "$1") || return 1
    [ "${s%% *}" != Z ] && { [ "$2" = - ] || [ "${s#* }" = "$2" ]; }
  }

  _procs_end() {
    local pid=$1 start=$2 grace=${CHRONAVEL_STOP_GRACE:-10} i
    if _procs_alive "$pid" "$start"; then
      kill -TERM "$pid" 2>/dev/null
      for ((i = 0; i < grace * 10; i++)); do
        _procs_alive "$pid" "$start" || break
        sleep 0.1
      done
      if _procs_alive "$pid" "$start"; then
        echo "procs: pid $pid ignored TERM for ${grace}s; killing it" >&2
        disown "$pid" 2>/dev/null # no job notice of the kill
        kill -KILL "$pid" 2>/dev/null
        for ((i = 0; i < 50; i++)); do
          _procs_alive "$pid" "$start" || break
          sleep 0.1
        done
      fi
    fi
    wait "$pid" 2>/dev/null # reaps it when it is this shell's child
    return 0
  }

  # Appends the process to the run-wide record, when there is a run. Right after `cmd &` the
  # process may not have become `cmd` yet, so the check reads its command line anew.
  _procs_record() {
    [ -n "${CHRONAVEL_PROC_LOG:-}" ] || return 0
    echo "$1 $2 ${0##*/}" >>"$CHRONAVEL_PROC_LOG"
  }

  track_pid() {
    local pid=$1 s start=-
    [[ $pid =~ ^[0-9]+$ ]] || { echo "track_pid: not a process id: $pid" >&2; return 1; }
    if s=$(_procs_stat "$pid"); then start=${s#* }; fi
    echo "pid $pid $start" >>"$_PROCS_STEPS"
    _procs_record "$pid" "$start"
  }

  track_temp() {
    local p
    for p in "$@"; do printf 'path %s\n' "$p" >>"$_PROCS_STEPS"; done
  }

  on_exit() {
    printf 'cmd %s\n' "$(printf '%q ' "$@")" >>"$_PROCS_STEPS"
  }

  stop_pid() {
    local kind pid start
    while read -r kind pid start; do
      if [ "$kind" = pid ] && [ "$pid" = "$1" ]; then
        _procs_end "$pid" "$start"
        return 0
      fi
    done <"$_PROCS_STEPS"
    echo "stop_pid: $1 is not tracked" >&2
    return 1
  }

  procs_hand_over() { : >"$_PROCS_STEPS"; }

  # Runs the exit steps once, last registered first.
  _procs_cleanup() {
    [ -f "$_PROCS_STEPS" ] || return 0
    local steps=() kind rest i
    mapfile -t steps <"$_PROCS_STEPS"
    for ((i = ${#steps[@]} - 1; i >= 0; i--)); do
      kind=${steps[i]%% *}
      rest=${steps[i]#* }
      case $kind in
        pid) _procs_end ${rest} ;;
        path) rm -rf -- "$rest" ;;
        cmd) eval "$rest" || true ;;
      esac
    done
    rm -f "$_PROCS_STEPS"
  }

  # The script that began the run checks it last, whichever way it ends.
  _procs_finish_run() {
    [ -n "${_PROCS_RUN_LOG:-}" ] || return 0
    local rc=0
    [ -n "${_PROCS_RUN_CHECKED:-}" ] || procs_run_check || rc=1
    rm -f "$_PROCS_RUN_LOG"
    return $rc
  }

  _procs_on_exit() {
    local rc=$?
    set +e
    PROCS_STATUS=$rc
    _procs_cleanup
    _procs_finish_run || [ "$rc" -ne 0 ] || rc=1
    exit "$rc"
  }

  # After cleaning up, dies of the same signal, so whoever started the script sees how it ended.
  _procs_on_signal() {
    trap - EXIT "$1"
    set +e
    PROCS_STATUS=$((128 + $(kill -l "$1")))
    _procs_cleanup
    _procs_finish_run
    kill -s "$1" "$BASHPID"
  }

  trap _procs_on_exit EXIT
  trap '_procs_on_signal INT' INT
  trap '_procs_on_signal TERM' TERM
  trap '_procs_on_signal HUP' HUP

  # Makes this script the start of a run, unless it already runs inside one. The run is checked
  # when the script exits, unless procs_run_check ran already.
  procs_run_begin() {
    if [ -z "${CHRONAVEL_PROC_LOG:-}" ]; then
      CHRONAVEL_PROC_LOG=$(mktemp "${TMPDIR:-/tmp}/chronavel-run.XXXXXX")
      export CHRONAVEL_PROC_LOG
      _PROCS_RUN_LOG=$CHRONAVEL_PROC_LOG
    fi
  }

  # Lists every process of the run that is still alive, ends it, and fails when there was one.
  procs_run_check() {
    local log=${CHRONAVEL_PROC_LOG:-} pid start who what found=() p a line
    [ -n "$log" ] && [ -f "$log" ] || { echo "procs: no run record" >&2; return 1; }
    _PROCS_RUN_CHECKED=1
    declare -A seen=() mine=()
    local -a env
    while read -r pid start who what; do
      seen[$pid]=1
      if _procs_alive "$pid" "$start"; then
        found+=("$pid $start")
        mapfile -d '' -t env 2>/dev/null <"/proc/$pid/cmdline"
        what="${env[*]}"
        echo "left running: pid $pid (${what:0:120}), started by $who"
      fi
    done <"$log"
    # This shell and the ones it runs in carry the run's environment too.
    a=$BASHPID
    while [ -n "$a" ] && [ "$a" != 0 ]; do
      mine[$a]=1
      read -r line 2>/dev/null </proc/"$a"/stat || break
      line=${line##*) }
      read -r _ a _ <<<"$line"
    done
    # Processes a harness started without recording them: they inherited the run's record.
    local settle=20
    while :; do
      local strays=()
      for p in /proc/[0-9]*; do
        pid=${p#/proc/}
        [ -z "${seen[$pid]:-}" ] && [ -z "${mine[$pid]:-}" ] || continue
        mapfile -d '' -t env 2>/dev/null <"$p/environ" || continue
        for a in "${env[@]}"; do
          if [ "$a" = "CHRONAVEL_PROC_LOG=$log" ]; then
            _procs_alive "$pid" - && strays+=("$pid")
            break
          fi
        done
      done
      # One that is just ending gets two seconds to go.
      [ ${#strays[@]} -gt 0 ] && [ $settle -gt 0 ] || break
      settle=$((settle - 1))
      sleep 0.1
    done
    for pid in "${strays[@]}"; do
      start=$(_procs_stat "$pid") || continue
      found+=("$pid ${start#* }")
      mapfile -d '' -t env 2>/dev/null <"/proc/$pid/cmdline"
      what="${env[*]}"
      echo "left running: pid $pid (${what:0:120}), not recorded"
    done
    if [ ${#found[@]} -eq 0 ]; then
      echo "procs: nothing this run started is left running ($(wc -l <"$log") processes recorded)"
      return 0
    fi
    for a in "${found[@]}"; do _procs_end $a; done
    echo "procs: ${#found[@]} process(es) of this run were still running; ended them now" >&2
    return 1
  }
fi
