# shellcheck shell=bash
# A real Redmine on 127.0.0.1 for tests and benchmarks (scripts/redmine). Usage: source this file,
# then `start_test_redmine`; it exports the REDMINE_* variables start-redmine.sh prints, and stops
# Redmine and removes its folder when the calling shell exits, however it exits.
source "$(dirname "${BASH_SOURCE[0]}")/procs.sh"
_REDMINE_SCRIPTS="$(cd "$(dirname "${BASH_SOURCE[0]}")/../redmine" && pwd)"

start_test_redmine() {
  local dir vars
  # The folder is chosen here, so the stop is in place even while the start is still running.
  dir=$(mktemp -d "${TMPDIR:-/tmp}/redmine-peer.XXXXXX")
  on_exit stop_test_redmine "$dir"
  vars=$(bash "$_REDMINE_SCRIPTS/start-redmine.sh" "$dir") || return 1
  set -a
  eval "$vars"
  set +a
}

stop_test_redmine() {
  bash "$_REDMINE_SCRIPTS/stop-redmine.sh" "$1" >/dev/null 2>&1 || true
  rmdir "$1" 2>/dev/null || true # a start that failed before marking the folder as its own
}
