#!/usr/bin/env bash
# POST /api/time-entries/import with 20 000 entries in one request, on SQLite and on PostgreSQL
# (goals: under 3 s and under 6 s), then a fidelity check: the entries read back, written in the
# export's JSON form, imported into a second account and read back again are identical.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
ENTRIES=${ENTRIES:-20000}

# Prints the import request of $ENTRIES entries: 40 project names, 15 tag names, a third of the
# entries billable, quotes and non-ASCII text in descriptions, an issue link on every fourth entry
# (to a connection the account does not have: stored, never pushed).
make_body() {
  python3 - "$ENTRIES" <<'PY'
import json, sys
n = int(sys.argv[1])
base = 1_600_000_000_000
entries = []
for i in range(n):
    start = base + i * 3_600_000
    entries.append({
        "description": f'Úkol {i % 97}, "part" {i}',
        "billable": i % 3 == 0,
        "startTime": f"{start}",
        "endTime": f"{start + (15 + i % 40) * 60_000}",
        "projectName": None if i % 10 == 0 else f"Project {i % 40}",
        "tagNames": [f"tag {i % 15}", f"tag {(i + 1) % 15}"] if i % 2 else [],
        "links": [] if i % 4 else [{
            "integrationId": "redmine", "instanceId": "elsewhere", "externalIssueId": str(i),
            "externalIssueKey": f"#{i}", "externalIssueTitle": f"Issue {i}",
            "externalIssueUrl": f"https://tracker.example.org/issues/{i}",
            "externalProjectName": None if i % 8 else "Ops", "activityId": None if i % 3 else 9,
        }],
    })
import datetime
def iso(ms): return datetime.datetime.fromtimestamp(int(ms) / 1000, datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%S.%f")[:-3] + "Z"
for e in entries:
    e["startTime"], e["endTime"] = iso(e["startTime"]), iso(e["endTime"])
print(json.dumps({"entries": entries, "projectMappings": {}, "tagMappings": {}}))
PY
}

# Reads every entry of the caller's workspace and prints them in the export's JSON form.
export_json() {
  local token=$1 offset=0 page
  : >"$DATA/pages.jsonl"
  while :; do
    page=$(curl -sf "$URL/api/time-entries?limit=10000&offset=$offset" -H "Authorization: Bearer $token")
    echo "$page" >>"$DATA/pages.jsonl"
    [ "$(echo "$page" | json '["entries"].__len__()')" -lt 10000 ] && break
    offset=$((offset + 10000))
  done
  python3 - "$DATA/pages.jsonl" <<'PY'
import json, sys
out = []
for line in open(sys.argv[1]):
    for e in json.loads(line)["entries"]:
        out.append({
            "description": e["description"] or "",
            "project": e["project"]["name"] if e["project"] else None,
            "tags": [t["tag"]["name"] for t in e["timeEntryTags"]],
            "billable": e["billable"],
            "startTime": e["startTime"],
            "endTime": e["endTime"],
            "duration": e["duration"],
            "links": [{k: l[k] for k in ("integrationId", "instanceId", "externalIssueId", "externalIssueKey",
                       "externalIssueTitle", "externalIssueUrl", "externalProjectName", "activityId")}
                      for l in e["links"]],
        })
out.sort(key=lambda e: (e["startTime"], e["description"]))
print(json.dumps(out, indent=2, ensure_ascii=False))
PY
}

# The import request the page sends for an exported JSON file.
request_from_export() {
  python3 -c '
import json, sys
rows = json.load(open(sys.argv[1]))
print(json.dumps({"entries": [{"description": r["description"], "billable": r["billable"], "startTime": r["startTime"],
  "endTime": r["endTime"], "projectName": r["project"], "tagNames": r["tags"], "links": r["links"]} for r in rows],
  "projectMappings": {}, "tagMappings": {}}))' "$1"
}

# import_once LABEL FILE TOKEN: one timed request; prints the seconds.
import_once() {
  local label=$1 file=$2 token=$3 out
  out=$(curl -s -o "$DATA/answer.json" -w '%{http_code} %{time_total}' -X POST "$URL/api/time-entries/import" \
    -H "Authorization: Bearer $token" -H 'Content-Type: application/json' --data-binary "@$file")
  if [ "${out%% *}" != 200 ]; then
    echo "  $label: HTTP ${out%% *}: $(head -c 300 "$DATA/answer.json")" >&2
    return 1
  fi
  printf '  %-44s %8.2f s (%s MB)\n' "$label" "${out##* }" "$(($(stat -c %s "$file") / 1048576))"
}

run_on() {
  local backend=$1
  shift
  start_service "$@"
  make_body >"$DATA/body.json"
  local first second
  first=$(register_bench_user "bench-a@example.org")
  import_once "$backend: $ENTRIES entries, one request" "$DATA/body.json" "$first"
  export_json "$first" >"$DATA/export-a.json"
  request_from_export "$DATA/export-a.json" >"$DATA/again.json"
  second=$(register_bench_user "bench-b@example.org")
  import_once "$backend: the export imported back" "$DATA/again.json" "$second"
  export_json "$second" >"$DATA/export-b.json"
  if cmp -s "$DATA/export-a.json" "$DATA/export-b.json"; then
    echo "  $backend: fidelity: $(python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1]))))' "$DATA/export-a.json") entries identical after export and import"
  else
    echo "  $backend: fidelity: the entries differ after export and import" >&2
    diff "$DATA/export-a.json" "$DATA/export-b.json" | head -20 >&2
    return 1
  fi
  stop_pid "$PID"
}

echo "import ($ENTRIES entries in one request; goals: under 3 s on SQLite, under 6 s on PostgreSQL)"
run_on sqlite
source "$ROOT/scripts/lib/postgres.sh"
start_test_postgres >/dev/null
PG_BENCH_DB="bench_import_$$"
psql "$CHRONAVEL_TEST_POSTGRES_URL" -qc "CREATE DATABASE $PG_BENCH_DB" >/dev/null
run_on postgresql --database "${CHRONAVEL_TEST_POSTGRES_URL%/*}/$PG_BENCH_DB"
