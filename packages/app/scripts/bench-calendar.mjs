// Time for the calendar's week view to lay out and paint 200 blocks, measured in Chromium
// against the real service: from the press of "Week" on the month view until the frame that
// paints the 200th block (both range requests included). Prints the median of several runs.
// Usage: node scripts/bench-calendar.mjs SERVER_BINARY DIST_DIR [RUNS]
/* global document, requestAnimationFrame */
import { launchChromium, markNextPress, median, pressedAt, signUpWithProject, startService } from './launch.mjs';

const [serverBinary, dist, runsArg = '9'] = process.argv.slice(2);
if (!serverBinary || !dist) {
  console.error('usage: bench-calendar.mjs SERVER_BINARY DIST_DIR [RUNS]');
  process.exit(2);
}
const runs = Number(runsArg);
const ENTRIES = 140;
const PLANS = 60;

const { base, stop } = await startService(serverBinary, dist, { prefix: 'chronavel-bench-' });
try {
  const browser = await launchChromium();
  const context = await browser.newContext({
    baseURL: base,
    timezoneId: 'UTC',
    viewport: { width: 1400, height: 900 },
  });
  const { headers, project } = await signUpWithProject(context, base);

  // This week's Monday (UTC), and blocks spread over its seven days between 7:00 and 23:00,
  // overlapping so that the columns pack.
  const now = new Date();
  const monday = Date.UTC(now.getUTCFullYear(), now.getUTCMonth(), now.getUTCDate() - ((now.getUTCDay() + 6) % 7));
  const slot = (i, count) => {
    const day = i % 7;
    const perDay = Math.ceil(count / 7);
    const k = Math.floor(i / 7);
    return monday + day * 86_400_000 + (7 * 60 + Math.floor((k * 15 * 60) / perDay) + (k % 3) * 10) * 60_000;
  };
  const writes = [
    ...Array.from({ length: ENTRIES }, (_, i) => ['/api/time-entries', slot(i, ENTRIES), 40, `Tracked ${i}`]),
    ...Array.from({ length: PLANS }, (_, i) => [
      '/api/scheduled-entries',
      slot(i, PLANS) + 5 * 60_000,
      60,
      `Plan ${i}`,
    ]),
  ];
  for (let i = 0; i < writes.length; i += 20) {
    await Promise.all(
      writes.slice(i, i + 20).map(([path, start, minutes, description], j) =>
        context.request
          .post(path, {
            data: {
              description,
              projectId: (i + j) % 2 ? project.id : null,
              startTime: new Date(start).toISOString(),
              endTime: new Date(start + minutes * 60_000).toISOString(),
            },
            headers,
          })
          .then((r) => {
            if (!r.ok()) throw new Error(`${path}: ${r.status()}`);
          }),
      ),
    );
  }

  const page = await context.newPage();
  const blocksPainted = (count) =>
    page.evaluate(
      (n) =>
        new Promise((resolve) => {
          const check = () => {
            if (document.querySelectorAll('[data-type]').length >= n) setTimeout(() => resolve(performance.now()), 0);
            else requestAnimationFrame(check);
          };
          check();
        }),
      count,
    );

  await page.goto('/calendar');
  const times = [];
  const network = [];
  // One warm-up run first: its figure is dropped.
  for (let run = 0; run <= runs; run++) {
    await page.getByRole('button', { name: 'Month', exact: true }).click();
    await page.getByText('days with entries').waitFor();
    await markNextPress(page);
    await page.getByRole('button', { name: 'Week', exact: true }).click();
    const painted = await blocksPainted(ENTRIES + PLANS);
    const pressed = await pressedAt(page);
    // When the later of the two range answers arrived: the rest is the page's own work.
    const answered = await page.evaluate(() =>
      Math.max(
        ...performance
          .getEntriesByType('resource')
          .filter((e) => /\/api\/(time|scheduled)-entries\?/.test(e.name))
          .slice(-2)
          .map((e) => e.responseEnd),
      ),
    );
    if (run > 0) {
      times.push(painted - pressed);
      network.push(answered - pressed);
    }
  }
  console.log(
    `calendar: "Week" pressed -> ${ENTRIES + PLANS} blocks laid out and painted: median ${median(times).toFixed(0)} ms of ${runs} (goal < 100 ms; the range answers took ${median(network).toFixed(0)} ms of it)`,
  );
  await browser.close();
} finally {
  stop();
}
