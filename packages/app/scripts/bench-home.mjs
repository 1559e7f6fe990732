// Time for the home page to show 200 entries, measured in Chromium against the real service:
// from the navigation (the sidebar's "Timer" link pressed on another page, and a fresh load of
// "/") until the 200th row has been painted. Prints the median of several runs of each.
// Usage: node scripts/bench-home.mjs SERVER_BINARY DIST_DIR [RUNS]
// With BENCH_TRACE=FILE.json one more choice of 200 per page is recorded as a performance trace
// (open it in Chromium's devtools, Performance panel); it is left out of the figures.
/* global document, requestAnimationFrame */
import { answerCookieQuestion } from './consent.mjs';
import { launchChromium, markNextPress, median, pressedAt, signUpWithProject, startService } from './launch.mjs';

const [serverBinary, dist, runsArg = '9'] = process.argv.slice(2);
if (!serverBinary || !dist) {
  console.error('usage: bench-home.mjs SERVER_BINARY DIST_DIR [RUNS]');
  process.exit(2);
}
const runs = Number(runsArg);
const ENTRIES = 200;

const { base, stop } = await startService(serverBinary, dist, { prefix: 'chronavel-bench-' });
try {
  const browser = await launchChromium();
  const context = await browser.newContext({ baseURL: base, viewport: { width: 1400, height: 900 } });
  await answerCookieQuestion(context, base);
  const { headers, project } = await signUpWithProject(context, base);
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
  const toFirstPage = [];
  const to200 = [];
  // One warm-up run first: its figures are dropped.
  for (let run = 0; run <= runs; run++) {
    await page.goto('/settings');
    const timerLink = page.getByRole('navigation', { name: 'Main' }).getByRole('link', { name: 'Timer' });
    await timerLink.waitFor();
    await markNextPress(page);
    await timerLink.click();
    const painted50 = await rowsPainted(50);
    const navStart = await pressedAt(page);

    await page.getByRole('combobox', { name: 'Entries per page' }).click();
    const option = page.getByRole('option', { name: '200' });
    await option.waitFor();
    await markNextPress(page);
    await option.click();
    const painted200 = await rowsPainted(ENTRIES);
    const sizeStart = await pressedAt(page);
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
  stop();
}
