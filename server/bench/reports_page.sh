#!/usr/bin/env bash
# Time for the reports page to paint 31 days with 20 projects, in Chromium against the real
# service: from pressing the sidebar's "Reports" link on another page until the frame that holds
# every bar of the chart and the figures. Entries come in over the API. Goal: < 150 ms (median).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
server="${CHRONAVEL_SERVER:-$root/build/server/chronavel-server}"
dist="$root/packages/app/dist"
if [ ! -x "$server" ] || [ ! -f "$dist/index.html" ]; then
  echo "reports page: skipped, needs $server and the built pages (bash scripts/build-pages.sh)"
  exit 0
fi
cd "$root/packages/app"
node --input-type=module - "$server" "$dist" "${BENCH_RUNS:-9}" <<'JS'
/* global document, window, requestAnimationFrame, performance */
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { constants, tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

const [serverBinary, dist, runsArg] = process.argv.slice(2);
const runs = Number(runsArg);
const dataDir = mkdtempSync(join(tmpdir(), 'chronavel-bench-'));
const server = spawn(serverBinary, ['--listen', '127.0.0.1:0', '--data-dir', dataDir, '--static-dir', dist], {
  stdio: ['ignore', 'pipe', 'pipe'],
});
// Also on Ctrl-C, TERM and HUP, which end the process without running `finally`.
process.on('exit', () => {
  server.kill('SIGTERM');
  rmSync(dataDir, { recursive: true, force: true });
});
for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
  process.on(signal, () => process.exit(128 + constants.signals[signal]));
}
let browser;
try {
  const base = await new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error(`service did not start:\n${out}`)), 30_000);
    const onData = (chunk) => {
      out += chunk;
      const m = /listening on (http:\/\/127\.0\.0\.1:\d+)/.exec(out);
      if (m) {
        clearTimeout(timer);
        resolve(m[1]);
      }
    };
    server.stdout.on('data', onData);
    server.stderr.on('data', onData);
  });
  server.stdout.resume();
  server.stderr.resume();
  browser = await chromium.launch({
    executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking'],
  });
  const context = await browser.newContext({ baseURL: base, viewport: { width: 1400, height: 900 }, timezoneId: 'UTC' });
  const headers = { Origin: base, 'X-Time-Zone': 'UTC' };
  const ok = async (r) => {
    const answer = await r;
    if (!answer.ok()) throw new Error(`${answer.url()}: ${answer.status()}`);
    return answer.json();
  };
  await ok(context.request.post('/api/auth/register', {
    data: { email: 'bench@example.com', password: 'benchmark-pass', name: 'Bench' },
    headers,
  }));
  const projects = [];
  for (let i = 0; i < 20; i++)
    projects.push(await ok(context.request.post('/api/projects', { data: { name: `Project ${i + 1}` }, headers })));
  const tags = [];
  for (let i = 0; i < 5; i++) tags.push(await ok(context.request.post('/api/tags', { data: { name: `tag ${i}` }, headers })));
  // Six entries a day for the 31 days of the page's first range, spread over the 20 projects.
  const today = new Date();
  const day0 = Date.UTC(today.getUTCFullYear(), today.getUTCMonth(), today.getUTCDate()) - 30 * 86_400_000;
  const bodies = [];
  for (let d = 0; d < 31; d++)
    for (let k = 0; k < 6; k++) {
      const start = day0 + d * 86_400_000 + (8 + k) * 3_600_000;
      bodies.push({
        description: `Task ${d}-${k}`,
        projectId: projects[(d * 6 + k) % 20].id,
        tagIds: k % 2 ? [tags[(d + k) % 5].id] : [],
        startTime: new Date(start).toISOString(),
        endTime: new Date(start + (20 + ((d * 7 + k * 11) % 40)) * 60_000).toISOString(),
      });
    }
  for (let i = 0; i < bodies.length; i += 20)
    await Promise.all(bodies.slice(i, i + 20).map((data) => ok(context.request.post('/api/time-entries', { data, headers }))));

  const page = await context.newPage();
  const chartPainted = () =>
    page.evaluate(
      () =>
        new Promise((resolve) => {
          const check = () => {
            const bars = document.querySelectorAll('svg[aria-label="Daily hours"] g.chart-bar').length;
            if (bars >= 31 && document.body.textContent.includes('By project')) {
              setTimeout(() => resolve(performance.now()), 0);
            } else requestAnimationFrame(check);
          };
          check();
        }),
    );
  const times = [];
  for (let run = 0; run <= runs; run++) {
    await page.goto('/settings');
    const link = page.getByRole('navigation', { name: 'Main' }).getByRole('link', { name: 'Reports' });
    await link.waitFor();
    await page.evaluate(() => {
      window.__pressedAt = undefined;
      document.addEventListener('pointerdown', () => (window.__pressedAt = performance.now()), {
        capture: true,
        once: true,
      });
    });
    await link.click();
    const painted = await chartPainted();
    const pressed = await page.evaluate(() => window.__pressedAt);
    if (run > 0) times.push(painted - pressed);
  }
  times.sort((a, b) => a - b);
  console.log(
    `reports page: "Reports" pressed -> 31 days, 20 projects painted: median ${times[Math.floor(times.length / 2)].toFixed(0)} ms of ${runs} (goal < 150 ms)`,
  );
} finally {
  await browser?.close();
}
JS
