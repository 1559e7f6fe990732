// Screenshots of the timer page with entries and a running timer (light, dark, and a 420 px
// narrow window) and of the projects list, for looking at the layout.
// Usage: node scripts/home-screenshots.mjs OUT_DIR   (needs the built pages and the service binary)
import { join } from 'node:path';
import { answerCookieQuestion } from './consent.mjs';
import { launchChromium, screenshotFolder, startBuiltService } from './launch.mjs';

const out = screenshotFolder();
const { base, stop } = await startBuiltService();
const browser = await launchChromium();
try {
  let n = 0;
  for (const [scheme, width] of [
    ['light', 1280],
    ['dark', 1280],
    ['light', 420],
  ]) {
    const context = await browser.newContext({ baseURL: base, colorScheme: scheme, viewport: { width, height: 860 } });
    await answerCookieQuestion(context, base);
    const headers = { Origin: base };
    const post = async (url, data) => {
      const r = await context.request.post(url, { data, headers });
      if (r.status() >= 300) throw new Error(`${url}: ${r.status()}`);
      return r.json();
    };
    n += 1;
    await post('/api/auth/register', {
      email: `shots.${n}@example.com`,
      password: 'looking-at-it',
      name: width < 640 ? 'Maximiliane Alexandrina Featherstonehaugh' : 'Sam',
    });
    const project = await post('/api/projects', { name: 'Website relaunch', color: '#3b82f6' });
    const tag = await post('/api/tags', { name: 'design', color: '#f59e0b' });
    const hour = 3_600_000;
    const start = Date.now() - 5 * hour;
    for (let i = 0; i < 4; i++) {
      await post('/api/time-entries', {
        description: i === 1 ? 'A long description of what was done, to see how it is cut at the end' : `Task ${i}`,
        projectId: i % 2 ? project.id : null,
        tagIds: i === 2 ? [tag.id] : [],
        startTime: new Date(start + i * hour).toISOString(),
        endTime: new Date(start + i * hour + 0.75 * hour).toISOString(),
      });
    }
    await post('/api/time-entries/start', { description: 'Running now', projectId: project.id });
    const page = await context.newPage();
    await page.goto('/');
    await page.getByRole('group', { name: 'Entry: Task 0' }).waitFor();
    await page.evaluate('document.fonts.ready.then(() => true)');
    await page.waitForTimeout(300);
    await page.screenshot({ path: join(out, `home-${scheme}-${width}.png`) });
    if (width < 640) {
      await page.getByRole('button', { name: 'Stop timer' }).click();
      await page.getByRole('button', { name: 'Start timer', exact: true }).waitFor();
      await page.getByRole('combobox', { name: 'Description' }).fill('zzzz nothing like it');
      await page.waitForTimeout(800);
      await page.screenshot({ path: join(out, `home-typing-${width}.png`) });
      await page.goto('/projects');
      await page.getByRole('list', { name: 'Projects' }).waitFor();
      await page.waitForTimeout(300);
      await page.screenshot({ path: join(out, `projects-${width}.png`) });
    }
    await context.close();
  }
} finally {
  await browser.close();
  stop();
}
console.log(`screenshots in ${out}`);
