// Time for the home page to show 200 entries, measured in Chromium against the real service:
// from the navigation (the sidebar's "Timer" link pressed on another page, and a fresh load of
// "/") until the 200th row has been painted. Prints the median of several runs of each.
// Usage: node scripts/bench-home.mjs SERVER_BINARY DIST_DIR [RUNS]
// With BENCH_TRACE=FILE.json one more choice of 200 per page is recorded as a performance trace
// (open it in Chromium's devtools, Performance panel); it is left out of the figures.
/* global document, window, requestAnimationFrame */
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { constants, tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { answerCookieQuestion } from './consent.mjs';

const [serverBinary, dist, runsArg = '9'] = process.argv.slice(2);
if (!serverBinary || !dist) {
  console.error('usage: bench-home.mjs SERVER_BINARY DIST_DIR [RUNS]');
  process.exit(2);
}
const runs = Number(runsArg);
const ENTRIES = 200;

const dataDir = mkdtempSync(join(tmpdir(), 'chronavel-bench-'));
const server = spawn(serverBinary, ['--listen', '127.0.0.1:0', '--data-dir', dataDir, '--static-dir', dist], {
  stdio: ['ignore', 'pipe', 'pipe'],
});
const cleanup = () => {
  server.kill('SIGTERM');
  rmSync(dataDir, { recursive: true, force: true });
};
// Also on Ctrl-C, TERM and HUP, which end the process without running `finally`.
process.on('exit', cleanup);
for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
  process.on(signal, () => process.exit(128 + constants.signals[signal]));
}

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

  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking'],
  });
  const context = await browser.newContext({ baseURL: base, viewport: { width: 1400, height: 900 } });
  await answerCookieQuestion(context, base);
  const headers = { Origin: base, 'X-Time-Zone': 'UTC' };
  const registered = await context.request.post('/api/auth/register', {
    data: { email: 'bench@example.com', password: 'benchmark-pass', name: 'Bench' },
    headers,
  });
  if (!registered.ok()) throw new Error(`register: ${registered.status()}`);
  const project = await (
    await context.request.post('/api/projects', { data: { name: 'Bench', color: '#6366f1' }, headers })
  ).json();
  const tag = await (await context.request.post('/api/tags', { data: { name: 'bench' }, headers })).json();
  const start = Date.now() - ENTRIES * 3_600_000;
  for (let i = 0; i < ENTRIES; i += 20) {
    await Promise.all(
      Array.from({ length: 20 }, (_, j) => {
        const s = start + (i + j) * 3_600_000;
        return context.request.post('/api/time-entries', {
          // Distinct descriptions: every entry is its own row.
          data: {
            description: `Bench task ${i + j}`,
            projectId: (i + j) % 2 ? project.id : null,
            tagIds: (i + j) % 3 ? [tag.id] : [],
            startTime: new Date(s).toISOString(),
            endTime: new Date(s + 1_800_000).toISOString(),
          },
          headers,
        });
      }),
    );
  }

  const page = await context.newPage();
  // Resolves just after the frame that paints the `count`-th row.
  const rowsPainted = (count) =>
    page.evaluate(
      (n) =>
        new Promise((resolve) => {
          const check = () => {
            // Checked at the start of each frame: the first frame that holds the rows paints
            // them, and a task queued now runs right after that paint.
            if (document.querySelectorAll('[aria-label^="Entry: Bench task"]').length >= n) {
              setTimeout(() => resolve(performance.now()), 0);
            } else requestAnimationFrame(check);
          };
          check();
        }),
      count,
    );
  // Remembers, inside the page, when the next press of a link or option happened.
  const markNextPress = () =>
    page.evaluate(() => {
      window.__pressedAt = undefined;
      document.addEventListener('pointerdown', () => (window.__pressedAt = performance.now()), {
        capture: true,
        once: true,
      });
    });
  const pressedAt = () => page.evaluate(() => window.__pressedAt);

  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const toFirstPage = [];
  const to200 = [];
  // One warm-up run first: its figures are dropped.
  for (let run = 0; run <= runs; run++) {
    await page.goto('/settings');
    const timerLink = page.getByRole('navigation', { name: 'Main' }).getByRole('link', { name: 'Timer' });
    await timerLink.waitFor();
    await markNextPress();
    await timerLink.click();
    const painted50 = await rowsPainted(50);
    const navStart = await pressedAt();

    await page.getByRole('combobox', { name: 'Entries per page' }).click();
    const option = page.getByRole('option', { name: '200' });
    await option.waitFor();
    await markNextPress();
    await option.click();
    const painted200 = await rowsPainted(ENTRIES);
    const sizeStart = await pressedAt();
    if (run > 0) {
      toFirstPage.push(painted50 - navStart);
      to200.push(painted200 - sizeStart);
    }
  }
  const traceFile = process.env.BENCH_TRACE;
  if (traceFile) {
    await page.goto('/');
    await rowsPainted(50);
    await page.getByRole('combobox', { name: 'Entries per page' }).click();
    const option = page.getByRole('option', { name: '200' });
    await option.waitFor();
    await browser.startTracing(page, {
      path: traceFile,
      screenshots: false,
      categories: ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'v8.execute', 'blink.user_timing'],
    });
    await option.click();
    await rowsPainted(ENTRIES);
    await browser.stopTracing();
    console.log(`trace of 200 per page chosen: ${traceFile}`);
  }
  console.log(
    `home page: "Timer" pressed on another page -> first page (50 entries) painted: median ${median(toFirstPage).toFixed(0)} ms of ${runs}`,
  );
  console.log(
    `home page: 200 per page chosen -> 200 entries painted: median ${median(to200).toFixed(0)} ms of ${runs}, fastest ${Math.min(...to200).toFixed(0)} ms (goal < 150 ms)`,
  );
  await browser.close();
} finally {
  cleanup();
}
