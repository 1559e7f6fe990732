#!/usr/bin/env bash
# Reading a 10 MB Toggl Track file (about 60 000 rows) on the import page in Chromium: the time
# from "Next" to the preview, and the longest stall of the window meanwhile (a 10 ms timer's
# largest gap). Goal: under 1 s with the window still answering. Needs the built pages.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
APP="$ROOT/packages/app"
# CHRONAVEL_PAGES serves other built pages (e.g. from before a change, for a comparison).
PAGES="${CHRONAVEL_PAGES:-$APP/dist}"
[ -f "$PAGES/index.html" ] || { echo "import_parse: build the pages first (bash scripts/build-pages.sh)" >&2; exit 1; }
start_service --static-dir "$PAGES"
python3 - "$DATA/toggl.csv" <<'PY'
import sys, datetime
out = open(sys.argv[1], "w", newline="")
out.write("User,Email,Client,Project,Task,Description,Billable,Start date,Start time,End date,End time,Duration,Tags,Amount (EUR)\r\n")
base = datetime.datetime(2020, 1, 1, 8, 0, 0)
size, i = 0, 0
while size < 10 * 1024 * 1024 - 400:
    s = base + datetime.timedelta(hours=3 * i)
    e = s + datetime.timedelta(minutes=15 + i % 90)
    line = (f'Bench User,bench@example.org,Client {i % 7},Project {i % 40},Task {i % 13},"Work on item {i}, part ""{i % 5}""",'
            f'{"Yes" if i % 3 else "No"},{s:%Y-%m-%d},{s:%H:%M:%S},{e:%Y-%m-%d},{e:%H:%M:%S},00:15:00,"tag {i % 9}, tag {i % 4}",12.50\r\n')
    out.write(line)
    size += len(line.encode())
    i += 1
print(i, file=sys.stderr)
PY
cd "$APP"
URL="$URL" FILE="$DATA/toggl.csv" node --input-type=module <<'JS'
import { chromium } from 'playwright-core';
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
try {
  const context = await browser.newContext({ baseURL: process.env.URL });
  context.setDefaultTimeout(60_000);
  const origin = new URL(process.env.URL).origin;
  await context.request.post('/api/auth/register', {
    data: { email: `parse.${Date.now()}@example.org`, password: 'benchmark-pass', name: 'Bench' },
    headers: { Origin: origin },
  });
  const page = await context.newPage();
  const runs = [];
  for (let run = 0; run < 3; run++) {
    await page.goto('/reports/import');
    await page.getByLabel('File to import', { exact: true }).setInputFiles(process.env.FILE);
    await page.evaluate(() => {
      const w = window;
      w.__gap = 0;
      let last = performance.now();
      w.__probe = setInterval(() => {
        const now = performance.now();
        w.__gap = Math.max(w.__gap, now - last);
        last = now;
      }, 10);
    });
    const started = Date.now();
    await page.getByRole('button', { name: 'Next' }).click();
    await page.getByRole('heading', { name: 'Entry preview' }).waitFor();
    const took = Date.now() - started;
    const gap = await page.evaluate(() => (clearInterval(window.__probe), window.__gap));
    // The pages mark when the worker's entries are all in the window; the rest is the preview.
    const read = await page.evaluate(() => performance.getEntriesByName('import: file read').at(-1)?.duration);
    const summary = await page.getByText(/valid, \d+ with errors/).textContent();
    runs.push({ took, gap, read, summary });
  }
  const best = runs.reduce((a, b) => (b.took < a.took ? b : a));
  for (const r of runs) {
    const read = r.read === undefined ? '' : `, of which reading ${Math.round(r.read)} ms`;
    console.log(`  10 MB Toggl Track file to preview: ${r.took} ms${read}, longest stall of the window ${Math.round(r.gap)} ms (${r.summary})`);
  }
  console.log(`  best of ${runs.length}: ${best.took} ms (goal: under 1000 ms)`);
} finally {
  await browser.close();
}
JS
