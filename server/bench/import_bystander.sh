#!/usr/bin/env bash
# A bystander's writes while another user imports 200 000 entries in one request on SQLite
# (one writer at a time): the bystander creates entries one after another for as long as the
# import runs, and the p99 and the longest of its write times are printed (goal: p99 under
# 100 ms). The import's own time is printed beside them.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
ENTRIES=${ENTRIES:-200000}

start_service
importer=$(register_bench_user "importer@example.org")
bystander=$(register_bench_user "bystander@example.org")

python3 - "$ENTRIES" >"$DATA/body.json" <<'PY'
import datetime, json, sys
n = int(sys.argv[1])
base = datetime.datetime(2020, 1, 1, tzinfo=datetime.timezone.utc)
def iso(t): return t.strftime("%Y-%m-%dT%H:%M:%S.000Z")
entries = []
for i in range(n):
    start = base + datetime.timedelta(minutes=30 * i)
    entries.append({"description": f"Úkol {i % 97}, part {i}", "billable": i % 3 == 0,
                    "startTime": iso(start), "endTime": iso(start + datetime.timedelta(minutes=20)),
                    "projectName": None if i % 10 == 0 else f"Project {i % 40}",
                    "tagNames": [f"tag {i % 15}"] if i % 2 else []})
print(json.dumps({"entries": entries, "projectMappings": {}, "tagMappings": {}}))
PY

# The bystander writes until the import's answer is in, one request at a time on one connection.
python3 - "$URL" "$bystander" "$DATA/import.done" >"$DATA/bystander.txt" <<'PY' &
import http.client, json, os, sys, time, urllib.parse
url, token, done = sys.argv[1], sys.argv[2], sys.argv[3]
u = urllib.parse.urlparse(url)
conn = http.client.HTTPConnection(u.hostname, u.port, timeout=120)
times, i = [], 0
while not os.path.exists(done):
    body = json.dumps({"description": f"bystander {i}", "startTime": f"2024-01-01T{i % 24:02d}:00:00.000Z",
                       "endTime": f"2024-01-01T{i % 24:02d}:30:00.000Z"})
    t = time.monotonic()
    conn.request("POST", "/api/time-entries", body, {"Authorization": f"Bearer {token}", "Content-Type": "application/json"})
    r = conn.getresponse(); r.read()
    times.append(time.monotonic() - t)
    if r.status != 201: print(f"status {r.status}", file=sys.stderr)
    i += 1
times.sort()
p99 = times[min(len(times) - 1, int(len(times) * 0.99))] if times else 0
print(f"{len(times)} {p99 * 1000:.1f} {max(times or [0]) * 1000:.1f}")
PY
BYSTANDER=$!
track_pid "$BYSTANDER"
sleep 0.5
out=$(curl -s -o "$DATA/answer.json" -w '%{http_code} %{time_total}' -X POST "$URL/api/time-entries/import" \
  -H "Authorization: Bearer $importer" -H 'Content-Type: application/json' --data-binary "@$DATA/body.json")
touch "$DATA/import.done"
wait "$BYSTANDER"
read -r writes p99 longest <"$DATA/bystander.txt"
echo "import bystander (SQLite; $ENTRIES entries imported by another user; goal: p99 under 100 ms)"
if [ "${out%% *}" != 200 ]; then
  echo "  the import failed: HTTP ${out%% *}: $(head -c 300 "$DATA/answer.json")" >&2
  exit 1
fi
printf '  %-44s %8.2f s (%s MB)\n' "import of $ENTRIES entries" "${out##* }" "$(($(stat -c %s "$DATA/body.json") / 1048576))"
printf '  %-44s p99 %s ms, longest %s ms (%s writes)\n' "bystander's entry writes meanwhile" "$p99" "$longest" "$writes"
