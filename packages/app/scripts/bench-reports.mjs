// Time for the reports page to paint 31 days with 20 projects, measured in Chromium against the
// real service: from pressing the sidebar's "Reports" link on another page until the frame that
// holds every bar of the chart and the figures. Entries come in over the API. Prints the median.
// Usage: node scripts/bench-reports.mjs SERVER_BINARY DIST_DIR [RUNS]
/* global document, requestAnimationFrame */
import { launchChromium, markNextPress, median, pressedAt, signUpWithProject, startService } from './launch.mjs';

const [serverBinary, dist, runsArg = '9'] = process.argv.slice(2);
if (!serverBinary || !dist) {
  console.error('usage: bench-reports.mjs SERVER_BINARY DIST_DIR [RUNS]');
  process.exit(2);
}
const runs = Number(runsArg);

const { base, stop } = await startService(serverBinary, dist, { prefix: 'chronavel-bench-' });
let browser;
try {
  browser = await launchChromium();
  const context = await browser.newContext({
    baseURL: base,
    viewport: { width: 1400, height: 900 },
    timezoneId: 'UTC',
  });
  const ok = async (r) => {
    const answer = await r;
    if (!answer.ok()) throw new Error(`${answer.url()}: ${answer.status()}`);
    return answer.json();
  };
  // The account's first project is the first of the 20.
  const { headers, project } = await signUpWithProject(context, base);
  const projects = [project];
  for (let i = 1; i < 20; i++)
    projects.push(await ok(context.request.post('/api/projects', { data: { name: `Project ${i + 1}` }, headers })));
  const tags = [];
  for (let i = 0; i < 5; i++)
    tags.push(await ok(context.request.post('/api/tags', { data: { name: `tag ${i}` }, headers })));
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
    await Promise.all(
      bodies.slice(i, i + 20).map((data) => ok(context.request.post('/api/time-entries', { data, headers }))),
    );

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
    await markNextPress(page);
    await link.click();
    const painted = await chartPainted();
    const pressed = await pressedAt(page);
    if (run > 0) times.push(painted - pressed);
  }
  console.log(
    `reports page: "Reports" pressed -> 31 days, 20 projects painted: median ${median(times).toFixed(0)} ms of ${runs} (goal < 150 ms)`,
  );
} finally {
  await browser?.close();
  stop();
}
