#!/usr/bin/env bash
# The detailed report over three years of one user's entries (100 000 finished entries in 20
# projects, a third with tags) on SQLite: p99 of a 31-day and of a 365-day range, the service's
# peak memory, the whole history read by four callers at once (answer size, pages, memory), and
# the PDF of 500 entries through Chromium (cold, then warm). The catalogue comes
# in over HTTP; entries and tag links are written straight into the database file.
# Goals: 31 days p99 < 40 ms, 365 days < 400 ms, memory < 200 MB; PDF warm median < 1.5 s,
# cold < 5 s. Bounded: DURATION seconds of wrk per range, 10 PDFs.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
DURATION=${DURATION:-10}
ENTRIES=${ENTRIES:-100000}
PDF_RUNS=${PDF_RUNS:-9}
DIST="$(cd "$(dirname "$0")/../.." && pwd)/packages/app/dist"

# The service serves the built pages: the PDF is printed from them.
static=()
[ -f "$DIST/index.html" ] && static=(--static-dir "$DIST")
start_service "${static[@]}"

TOKEN=$(register_bench_user bench@example.org)
AUTH=(-H "Authorization: Bearer $TOKEN" -H 'Content-Type: application/json' -H 'X-Time-Zone: Europe/Prague')
add_named /api/projects Project 20 "${AUTH[@]}"
add_named /api/tags Tag 10 "${AUTH[@]}"
WORKSPACE=$(rated_workspace "${AUTH[@]}")

NOW_MS=$(($(date +%s) * 1000))
STEP_MS=$((3 * 365 * 86400 * 1000 / ENTRIES))  # three years, evenly
sqlite3 -cmd ".timeout 5000" "$DB" <<SQL
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < $ENTRIES - 1)
INSERT INTO time_entries (id, workspace_id, user_id, description, project_id, billable, start_ms, end_ms,
                          created_at, updated_at)
  SELECT printf('bench-%08d', i), '$WORKSPACE', (SELECT id FROM users LIMIT 1), 'Work item ' || i,
         CASE WHEN i % 25 = 0 THEN NULL ELSE (SELECT id FROM projects WHERE rowid = 1 + i % 20) END,
         CASE WHEN i % 3 = 0 THEN 0 ELSE 1 END,
         $NOW_MS - (i + 1) * $STEP_MS, $NOW_MS - (i + 1) * $STEP_MS + (5 + i % 10) * 60000,
         $NOW_MS, $NOW_MS
  FROM n;
INSERT INTO time_entry_tags (time_entry_id, tag_id)
  SELECT e.id, t.id FROM time_entries e JOIN tags t ON t.rowid = 1 + (e.rowid / 3) % 10 WHERE e.rowid % 3 = 0;
INSERT OR IGNORE INTO time_entry_tags (time_entry_id, tag_id)
  SELECT e.id, t.id FROM time_entries e JOIN tags t ON t.rowid = 1 + (e.rowid * 7) % 10 WHERE e.rowid % 9 = 0;
COMMIT;
ANALYZE;
SQL

iso() { date -u -d "@$1" +%Y-%m-%dT%H:%M:%S.000Z; }
TO=$(iso $((NOW_MS / 1000)))
entries=$(sqlite3 "$DB" "SELECT COUNT(*) FROM time_entries")
echo "detailed report (wrk, ${DURATION}s each, 1 connection, SQLite, $entries entries over 3 years, $(nproc) cores)"
for days in 31 365; do
  FROM=$(iso $((NOW_MS / 1000 - days * 86400)))
  in_range=$(curl -sf "$URL/api/reports/detailed?from=$FROM&to=$TO" "${AUTH[@]}" | json '["summary"]["entryCount"]')
  measure "GET /api/reports/detailed, $days days ($in_range entries)" "/api/reports/detailed?from=$FROM&to=$TO" 1 \
    -H "Authorization: Bearer $TOKEN" -H "X-Time-Zone: Europe/Prague"
done
echo "  goals: 31 days p99 < 40 ms, 365 days p99 < 400 ms"

# Rounding: the workspace rounds up to 15 min and every other project its own way (one CASE
# with a list of projects in every sum). The 31-day report rounded against the same report as
# tracked, one after the other on the same data.
curl -sf -o /dev/null -X PUT "$URL/api/workspaces/$WORKSPACE" "${AUTH[@]}" -d '{"rounding":{"mode":"up","minutes":15}}'
for project in $(sqlite3 "$DB" "SELECT id FROM projects WHERE workspace_id = '$WORKSPACE' AND rowid % 2 = 0"); do
  curl -sf -o /dev/null -X PUT "$URL/api/projects/$project" "${AUTH[@]}" -H "X-Workspace-Id: $WORKSPACE" \
    -d '{"rounding":{"mode":"nearest","minutes":6}}'
done
FROM=$(iso $((NOW_MS / 1000 - 31 * 86400)))
for rounding in off on; do
  measure "GET /api/reports/detailed, 31 days, rounding=$rounding" \
    "/api/reports/detailed?from=$FROM&to=$TO&rounding=$rounding" 1 \
    -H "Authorization: Bearer $TOKEN" -H "X-Time-Zone: Europe/Prague"
done
awk -F'|' '/rounding=off/ {off = $2} /rounding=on/ {on = $2} END {
  if (on > 0) printf "  rounding on costs %.2fx the time of off (goal < 1.2x)\n", off / on }' "$DATA/rps.txt"
echo "  service peak memory: $(awk '/VmHWM/ {printf "%.0f MB", $2 / 1024}' /proc/$PID/status) (goal < 200 MB)"
# The database file is mapped into the service: pages a report has read count as resident too.
echo "  resident now: $(awk '/RssAnon/ {a = $2} /RssFile/ {f = $2} END {printf "%.0f MB own, %.0f MB of mapped files (the database among them)", a / 1024, f / 1024}' /proc/$PID/status)"


# The whole history in one range: the figures cover every entry, the entries come in pages. Four
# callers at once, each reading the first answer, then each walking every page to the end.
FROM_ALL=$(iso $((NOW_MS / 1000 - 4 * 365 * 86400)))
ALL="/api/reports/detailed?from=$FROM_ALL&to=$TO"
first_bytes=$(curl -sf -o /dev/null -w '%{size_download}' "$URL$ALL" "${AUTH[@]}")
echo "whole history ($entries entries): first answer $((first_bytes / 1024)) KiB (figures and 1 000 entries)"
# wrk gives up on answers slower than 2 s; these are timed by curl instead.
# The service runs in the background of this shell too: wait for the callers only.
callers=()
for c in 1 2 3 4; do
  for _ in 1 2 3 4 5; do curl -sf -o /dev/null -w '%{time_total}\n' "$URL$ALL" "${AUTH[@]}"; done >"$DATA/first.$c" &
  callers+=($!)
done
wait "${callers[@]}"
sort -n "$DATA"/first.* | awk '{t[NR] = $1} END {printf "  first answer, 4 callers x 5: median %.2f s, slowest %.2f s\n", t[int((NR + 1) / 2)], t[NR]}'
walk() {
  local cursor="" total=0 pages=0 size
  while :; do
    size=$(curl -sf -o "$DATA/page.$1.json" -w '%{size_download}' "$URL$ALL&entriesLimit=5000${cursor:+&cursor=$cursor}" \
      "${AUTH[@]}")
    total=$((total + size)) pages=$((pages + 1))
    cursor=$(json '["nextCursor"]' <"$DATA/page.$1.json")
    [ -n "$cursor" ] && [ "$cursor" != "None" ] || break
  done
  echo "$pages $total" >"$DATA/walk.$1"
}
started=$(date +%s.%N)
callers=()
for c in 1 2 3 4; do
  walk "$c" &
  callers+=($!)
done
wait "${callers[@]}"
read -r pages total <"$DATA/walk.1"
printf '  every page (5 000 entries each), 4 callers at once: %d pages, %d MiB per caller, %.1f s for all four\n' \
  "$pages" "$((total / 1048576))" "$(awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN { print b - a }')"
echo "  service peak memory after the four callers: $(awk '/VmHWM/ {printf "%.0f MB", $2 / 1024}' /proc/$PID/status), resident now $(awk '/RssAnon/ {printf "%.0f MB", $2 / 1024}' /proc/$PID/status)"

if [ ${#static[@]} -eq 0 ]; then
  echo "PDF: skipped, no built pages at $DIST (bash scripts/build-pages.sh)"
  exit 0
fi
ids=$(sqlite3 "$DB" "SELECT json_group_array(id) FROM (SELECT id FROM time_entries ORDER BY start_ms DESC LIMIT 500)")
FROM_DAY=$(date -u -d "@$((NOW_MS / 1000 - 30 * 86400))" +%Y-%m-%dT00:00:00.000Z)
TO_DAY=$(date -u -d "@$((NOW_MS / 1000))" +%Y-%m-%dT00:00:00.000Z)
echo "{\"entryIds\":$ids,\"from\":\"$FROM_DAY\",\"to\":\"$TO_DAY\"}" >"$DATA/pdf.json"
pdf_seconds() {
  curl -sf -o "$DATA/report.pdf" -w '%{time_total}' -X POST "$URL/api/reports/export-pdf" "${AUTH[@]}" \
    --data-binary "@$DATA/pdf.json"
}
cold=$(pdf_seconds)
head -c 5 "$DATA/report.pdf" | grep -q '%PDF-' || { echo "PDF: the answer is not a PDF" >&2; exit 1; }
warm=()
for _ in $(seq 1 "$PDF_RUNS"); do warm+=("$(pdf_seconds)"); done
median=$(printf '%s\n' "${warm[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}')
pages=$(pdfinfo "$DATA/report.pdf" 2>/dev/null | awk '/^Pages:/ {print $2}')
printf '  PDF of 500 entries (%s pages): first (cold Chromium) %.2f s, warm median %.2f s of %d (goals < 5 s, < 1.5 s)\n' \
  "${pages:-?}" "$cold" "$median" "$PDF_RUNS"
echo "  service peak memory after the PDFs: $(awk '/VmHWM/ {printf "%.0f MB", $2 / 1024}' /proc/$PID/status)"
