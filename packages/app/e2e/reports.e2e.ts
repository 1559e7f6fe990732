import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { APIRequestContext, Page } from 'playwright-core';
import { answerCookieQuestion, sharedBrowser, shootLightAndDark, uniqueEmail } from './browser';
import { startSlowProxy, type SlowProxy } from './slowProxy';

const browser = sharedBrowser();

const ZONE = 'Europe/Prague';

interface Signed {
  page: Page;
  api: APIRequestContext;
  headers: Record<string, string>;
}

async function signedIn(baseURL = inject('baseURL'), width = 1400): Promise<Signed> {
  const context = await browser().newContext({
    baseURL,
    timezoneId: ZONE,
    locale: 'en-US',
    acceptDownloads: true,
    viewport: { width, height: 1000 },
  });
  await answerCookieQuestion(context);
  context.setDefaultTimeout(15_000);
  const headers = { Origin: new URL(baseURL).origin, 'X-Time-Zone': ZONE };
  const registered = await context.request.post('/api/auth/register', {
    data: { email: uniqueEmail('reports'), password: 'reports-pages', name: 'Rita Reports' },
    headers,
  });
  expect(registered.status()).toBe(200);
  return { page: await context.newPage(), api: context.request, headers };
}

async function post<T>(s: Signed, url: string, data: unknown): Promise<T> {
  const answer = await s.api.post(url, { data, headers: s.headers });
  expect(answer.status(), await answer.text()).toBeLessThan(300);
  return (await answer.json()) as T;
}

// Screenshots for looking at the pages, light and dark, when a folder is given.
const shoot = (page: Page, name: string) => shootLightAndDark(page, process.env.REPORTS_SCREENSHOTS, name);

/** An instant in Prague local time: day of the previous month, hour and minute. */
function lastMonth(day: number, hour: number, minute = 0): string {
  const now = new Date();
  const year = now.getUTCMonth() === 0 ? now.getUTCFullYear() - 1 : now.getUTCFullYear();
  const month = (now.getUTCMonth() + 11) % 12;
  // Prague is UTC+1 in winter and UTC+2 in summer; the service and the page agree on the rule,
  // so the test asks the platform for the offset of that very moment.
  const guess = Date.UTC(year, month, day, hour, minute);
  const offset = new Date(guess).toLocaleString('en-US', { timeZone: ZONE, timeZoneName: 'longOffset' });
  const m = /GMT([+-])(\d{2}):(\d{2})/.exec(offset);
  const minutes = m ? (m[1] === '-' ? -1 : 1) * (Number(m[2]) * 60 + Number(m[3])) : 0;
  return new Date(guess - minutes * 60_000).toISOString();
}

interface Entry {
  id: string;
}

async function seed(s: Signed) {
  const acme = await post<{ id: string }>(s, '/api/projects', { name: 'Acme Audit', color: '#2563eb' });
  const other = await post<{ id: string }>(s, '/api/projects', { name: 'Internal', color: '#f59e0b' });
  const urgent = await post<{ id: string }>(s, '/api/tags', { name: 'urgent', color: '#dc2626' });
  const specs = [
    {
      description: 'Kick-off, "scope" review',
      projectId: acme.id,
      tagIds: [urgent.id],
      day: 3,
      h: 9,
      min: 90,
      billable: true,
    },
    { description: 'Audit fieldwork', projectId: acme.id, tagIds: [], day: 3, h: 13, min: 150, billable: true },
    { description: 'Team sync', projectId: other.id, tagIds: [urgent.id], day: 4, h: 10, min: 45, billable: false },
    { description: 'Report draft', projectId: acme.id, tagIds: [], day: 17, h: 8, min: 200, billable: true },
    { description: '', projectId: null, tagIds: [], day: 18, h: 16, min: 30, billable: false },
  ];
  const entries: Entry[] = [];
  for (const e of specs)
    entries.push(
      await post<Entry>(s, '/api/time-entries', {
        description: e.description,
        projectId: e.projectId,
        tagIds: e.tagIds,
        billable: e.billable,
        startTime: lastMonth(e.day, e.h),
        endTime: new Date(new Date(lastMonth(e.day, e.h)).getTime() + e.min * 60_000).toISOString(),
      }),
    );
  return { specs, entries };
}

const card = (page: Page, label: string) =>
  page.getByText(label, { exact: true }).locator('xpath=ancestor::div[contains(@class,"rounded-lg")][1]');

async function choosePreset(page: Page, preset: string) {
  await page.getByRole('button', { name: 'Date presets' }).click();
  await page.getByRole('menuitem', { name: preset }).click();
}

describe('reports', () => {
  it('shows the service figures for a preset and recomputes them for a project filter', async () => {
    const s = await signedIn();
    const { page } = s;
    await seed(s);
    await page.goto('/reports');
    await page.getByRole('heading', { name: 'Reports' }).waitFor();

    const firstDay = lastMonth(1, 0);
    const answer = page.waitForResponse(
      (r) => r.url().includes('/api/reports/detailed') && new URL(r.url()).searchParams.get('from') === firstDay,
    );
    await choosePreset(page, 'Last month');
    const report = (await (await answer).json()) as { summary: { totalDuration: number; entryCount: number } };
    // 90 + 150 + 45 + 200 + 30 minutes, five entries, thirty-ish days.
    expect(report.summary).toMatchObject({ totalDuration: 515 * 60, entryCount: 5 });
    await expect.poll(() => card(page, 'Total hours').textContent()).toContain('8h 35m');
    await expect.poll(() => card(page, 'Total hours').textContent()).toContain('7h 20m billable');
    await expect.poll(() => card(page, 'Entries').textContent()).toContain('5');
    await page.getByRole('img', { name: 'Daily hours' }).waitFor();
    await shoot(page, 'reports');

    // The chart's tooltip of the first day: both Acme entries stacked.
    const chart = page.getByRole('img', { name: 'Daily hours' });
    const box = (await chart.boundingBox())!;
    const bars = await chart.locator('g.chart-bar path').first().boundingBox();
    await page.mouse.move(bars!.x + bars!.width / 2, bars!.y + bars!.height / 2);
    const tooltip = page.getByRole('tooltip');
    await tooltip.waitFor();
    expect(await tooltip.textContent()).toContain('4h');
    expect(box.width).toBeGreaterThan(0);
    await shoot(page, 'reports-tooltip');

    await page.getByLabel('Filter by project').click();
    await page.getByRole('option', { name: 'Acme Audit' }).click();
    await page.keyboard.press('Escape');
    await expect.poll(() => card(page, 'Total hours').textContent()).toContain('7h 20m');
    await expect.poll(() => card(page, 'Entries').textContent()).toContain('3');
    expect(await page.getByRole('region', { name: 'By project' }).textContent()).toContain('100%');
    // Clearing the filters brings back the service's own figures without asking again.
    let asked = 0;
    page.on('request', (r) => r.url().includes('/api/reports/detailed') && asked++);
    await page.getByRole('button', { name: 'Clear filters' }).click();
    await expect.poll(() => card(page, 'Total hours').textContent()).toContain('8h 35m');
    expect(asked).toBe(0);
    await page.context().close();
  });

  it('downloads the selected entries as CSV bytes and the report as a real PDF', async () => {
    const s = await signedIn();
    const { page } = s;
    const { specs } = await seed(s);
    await page.goto('/reports/export');
    await page.getByRole('heading', { name: 'Export time entries' }).waitFor();
    await choosePreset(page, 'Last month');
    await page.getByText('5 of 5 selected').waitFor();

    // Unticking one entry leaves it out of the file.
    await page.getByRole('checkbox', { name: 'Select Team sync' }).click();
    await page.getByText('4 of 5 selected').waitFor();
    const download = page.waitForEvent('download');
    await page.getByRole('button', { name: 'CSV' }).click();
    const csv = await download;
    expect(csv.suggestedFilename()).toMatch(/^chronavel-\d{4}-\d{2}-01-\d{4}-\d{2}-\d{2}\.csv$/);
    const bytes = readFileSync((await csv.path())!, 'utf8');
    const line = (i: number, project: string, tags: string) => {
      const e = specs[i]!;
      const start = lastMonth(e.day, e.h);
      const end = new Date(new Date(start).getTime() + e.min * 60_000).toISOString();
      const description = /[",\n]/.test(e.description) ? `"${e.description.replaceAll('"', '""')}"` : e.description;
      const local = (iso: string) =>
        new Date(iso).toLocaleString('sv-SE', { timeZone: ZONE, hourCycle: 'h23' }).replace('T', ' ');
      const endLocal = local(end);
      return (
        `${description},${project},${tags},${e.billable},${start},${end},${e.min * 60},,` +
        `${local(start).slice(0, 10)},${local(start)},${endLocal},${(e.min / 60).toFixed(2)},,` +
        // No rule in this workspace: the entry bills as tracked.
        `${e.min * 60},${(e.min / 60).toFixed(2)}`
      );
    };
    expect(bytes).toBe(
      [
        'description,project,tags,billable,startTime,endTime,duration,issues,localDate,localStart,localEnd,hours,client,roundedDuration,roundedHours',
        line(0, 'Acme Audit', 'urgent'),
        line(1, 'Acme Audit', ''),
        line(3, 'Acme Audit', ''),
        line(4, '', ''),
      ].join('\n'),
    );
    await shoot(page, 'export');

    const pdfDownload = page.waitForEvent('download');
    await page.getByRole('button', { name: 'PDF' }).click();
    const pdf = await pdfDownload;
    expect(pdf.suggestedFilename()).toMatch(/^chronavel-\d{4}-\d{2}-01-\d{4}-\d{2}-\d{2}\.pdf$/);
    const file = (await pdf.path())!;
    expect(readFileSync(file).subarray(0, 5).toString()).toBe('%PDF-');
    const text = execFileSync('pdftotext', ['-layout', file, '-']).toString();
    expect(text).toContain('Time Report');
    expect(text).toContain('Kick-off, "scope" review');
    expect(text).not.toContain('Team sync');
    expect(text).toContain('Generated by Chronavel');
    const dir = process.env.REPORTS_SCREENSHOTS;
    if (dir) {
      mkdirSync(dir, { recursive: true });
      execFileSync('pdftoppm', ['-png', '-r', '80', '-f', '1', '-l', '1', file, join(dir, 'pdf-page')]);
    }
    await page.context().close();
  });

  it('shows the printable page states without a usable token', async () => {
    const context = await browser().newContext({ baseURL: inject('baseURL') });
    await answerCookieQuestion(context);
    const page = await context.newPage();
    await page.goto('/reports/pdf');
    await page.getByText('Missing token', { exact: true }).waitFor();
    await page.goto('/reports/pdf?token=not-a-real-token');
    await page.getByText('Failed to load report data', { exact: true }).waitFor();
    await context.close();
  });

  describe('over a fixed fortnight', () => {
    // "Today" in the browser is 14 November 2025 (a Friday), so "This month" is fourteen days
    // whose last two labels used to collide; entries lie on four of them.
    const TODAY = new Date('2025-11-14T11:00:00.000Z');
    const at = (day: number, hour: number, minute = 0) =>
      new Date(Date.UTC(2025, 10, day, hour - 1, minute)).toISOString(); // Prague is UTC+1 in November
    let proxy: SlowProxy;
    beforeAll(async () => {
      proxy = await startSlowProxy(inject('baseURL'));
    });
    afterAll(async () => {
      await proxy?.close();
    });

    async function fortnight(width: number, entries: Record<string, unknown>[]) {
      const s = await signedIn(proxy.base, width);
      await post(s, '/api/projects', { name: 'Idle', color: '#10b981' });
      await post(s, '/api/time-entries/import', { entries });
      await s.page.clock.setFixedTime(TODAY);
      return s;
    }
    const workday = (day: number, hour: number, minutes: number, description: string) => ({
      description,
      billable: true,
      startTime: at(day, hour),
      endTime: new Date(new Date(at(day, hour)).getTime() + minutes * 60_000).toISOString(),
      projectName: 'Acme Audit',
      tagNames: ['audit'],
    });

    /** Label size in screen pixels, label boxes and bar count of the daily chart. */
    const chartState = (page: Page) =>
      page.evaluate(() => {
        const svg = document.querySelector('svg[aria-label="Daily hours"]');
        if (!svg) return null;
        const groups = svg.querySelectorAll(':scope > g[font-size]');
        const labels = groups[groups.length - 1]!;
        const width = svg.getBoundingClientRect().width;
        return {
          width,
          px: (Number(labels.getAttribute('font-size')) * width) / 600,
          bars: svg.querySelectorAll('g.chart-bar').length,
          labels: [...labels.querySelectorAll('text')].map((t) => {
            const r = t.getBoundingClientRect();
            return { text: (t.textContent ?? '').trim(), left: r.left, right: r.right };
          }),
        };
      });
    const expectedPx = (width: number) => Math.min(16, Math.max(7, 11 * (width / 600) ** 0.35));
    async function expectReadableChart(page: Page, days: number, last: string) {
      await expect
        .poll(async () => {
          const c = await chartState(page);
          return c ? Math.abs(c.px - expectedPx(c.width)) : 99;
        })
        .toBeLessThan(0.2);
      const c = (await chartState(page))!;
      expect(c.bars).toBe(days);
      expect(c.labels.at(-1)?.text).toBe(last);
      for (let i = 1; i < c.labels.length; i++)
        expect(c.labels[i]!.left, `${c.labels[i - 1]!.text} | ${c.labels[i]!.text}`).toBeGreaterThan(
          c.labels[i - 1]!.right,
        );
      return c;
    }

    it('keeps a slot for every day, labels that fit and follow the width, and dims figures while loading', async () => {
      const s = await fortnight(1400, [
        workday(3, 9, 90, 'Kick-off'),
        workday(3, 13, 150, 'Fieldwork'),
        workday(4, 10, 45, 'Sync'),
        workday(10, 8, 200, 'Draft'),
        workday(13, 16, 30, 'Review'),
      ]);
      const { page } = s;
      await page.goto('/reports');
      await page.getByRole('heading', { name: 'Reports' }).waitFor();
      await choosePreset(page, 'This month');
      await expect.poll(() => card(page, 'Total hours').textContent()).toContain('8h 35m');
      const wide = await expectReadableChart(page, 14, 'Nov 14');
      // Bars stand by date: the 10th is seven slots after the 3rd.
      const centres = await page.evaluate(() =>
        [...document.querySelectorAll('svg[aria-label="Daily hours"] g.chart-bar path')].map((p) => {
          const r = p.getBoundingClientRect();
          return r.left + r.width / 2;
        }),
      );
      const slot = (wide.width * 572) / 600 / 14;
      const distinct = [...new Set(centres.map((c) => Math.round(c)))].sort((a, b) => a - b);
      expect(distinct).toHaveLength(4);
      expect((distinct[2]! - distinct[0]!) / slot).toBeCloseTo(7, 0);

      // An empty state and back: the labels keep following the chart's width.
      await page.getByLabel('Filter by project').click();
      await page.getByRole('option', { name: 'Idle' }).click();
      await page.keyboard.press('Escape');
      await page.getByText('No data for this period').waitFor();
      await page.getByRole('button', { name: 'Clear filters' }).click();
      await expectReadableChart(page, 14, 'Nov 14');
      await page.setViewportSize({ width: 420, height: 900 });
      const narrow = await expectReadableChart(page, 14, 'Nov 14');
      expect(narrow.px).toBeGreaterThanOrEqual(7);
      await shoot(page, 'reports-phone');
      await page.setViewportSize({ width: 1400, height: 1000 });

      // A later change keeps the figures in view, dimmed and marked busy, until the answer.
      proxy.slow = (req) => (req.url ?? '').includes('/api/reports/detailed');
      proxy.delayMs = 1500;
      const figures = page.getByRole('region', { name: 'Report figures' });
      await choosePreset(page, 'Last 7 days');
      await expect.poll(() => figures.getAttribute('aria-busy')).toBe('true');
      await page.getByRole('status').filter({ hasText: 'Updating figures' }).waitFor();
      expect(await card(page, 'Total hours').textContent()).toContain('8h 35m');
      await expect.poll(() => figures.getAttribute('aria-busy'), { timeout: 10_000 }).toBe('false');
      await expect.poll(() => card(page, 'Total hours').textContent()).toContain('3h 50m');

      // The export page alike.
      proxy.delayMs = 0;
      await page.goto('/reports/export');
      await page.getByText('5 of 5 selected').waitFor();
      proxy.delayMs = 1500;
      const list = page.getByRole('region', { name: 'Entries to export' });
      await choosePreset(page, 'Last 7 days');
      await expect.poll(() => list.getAttribute('aria-busy')).toBe('true');
      expect(await page.getByText('5 of 5 selected').isVisible()).toBe(true);
      await expect.poll(() => list.getAttribute('aria-busy'), { timeout: 10_000 }).toBe('false');
      await page.getByText('2 of 2 selected').waitFor();
      proxy.delayMs = 0;
      await page.context().close();
    });

    it('exports dated rows and files named by the range, and prints years and page numbers', async () => {
      // Forty-four entries: the printed list runs over more than one page.
      const entries = Array.from({ length: 44 }, (_, i) =>
        workday(3 + (i % 11), 8 + Math.floor(i / 11), 30 + i, `Task ${String(i + 1).padStart(2, '0')}`),
      );
      const s = await fortnight(1400, entries);
      const { page } = s;
      // The service's pages are small here, so the export has to follow them to the end.
      await page.route('**/api/reports/detailed?*', (route) => {
        const url = new URL(route.request().url());
        url.searchParams.set('entriesLimit', '10');
        return route.continue({ url: url.toString() });
      });
      await page.goto('/reports/export');
      await page.getByRole('heading', { name: 'Export time entries' }).waitFor();
      await choosePreset(page, 'This month');
      await page.getByText('44 of 44 selected').waitFor();
      // Rows say when: Monday 3 November, 08:00 to 08:30 in Prague.
      const first = page.getByRole('list', { name: 'Time entries' }).getByRole('listitem').first();
      expect(await first.textContent()).toMatch(/Mon, Nov 3 · 08:00 AM\s*[–-]\s*08:30 AM/);
      await shoot(page, 'export-dated');

      const download = page.waitForEvent('download');
      await page.getByRole('button', { name: 'CSV' }).click();
      const csv = await download;
      expect(csv.suggestedFilename()).toBe('chronavel-2025-11-01-2025-11-14.csv');
      const lines = readFileSync((await csv.path())!, 'utf8').split('\n');
      expect(lines[0]).toBe(
        'description,project,tags,billable,startTime,endTime,duration,issues,localDate,localStart,localEnd,hours,client,roundedDuration,roundedHours',
      );
      expect(lines).toHaveLength(45);
      expect(lines[1]).toBe(
        `Task 01,Acme Audit,audit,true,${at(3, 8)},${at(3, 8, 30)},1800,,2025-11-03,2025-11-03 08:00:00,2025-11-03 08:30:00,0.50,,1800,0.50`,
      );
      expect(new Set(lines.slice(1).map((l) => l.split(',')[0])).size).toBe(44);

      const jsonDownload = page.waitForEvent('download');
      await page.getByRole('button', { name: 'JSON' }).click();
      expect((await jsonDownload).suggestedFilename()).toBe('chronavel-2025-11-01-2025-11-14.json');

      const pdfDownload = page.waitForEvent('download');
      await page.getByRole('button', { name: 'PDF' }).click();
      const pdf = await pdfDownload;
      expect(pdf.suggestedFilename()).toBe('chronavel-2025-11-01-2025-11-14.pdf');
      const file = (await pdf.path())!;
      const text = execFileSync('pdftotext', ['-layout', file, '-']).toString();
      expect(text).toContain('Nov 3, 2025');
      expect(text).toContain('Nov 13, 2025');
      const pages = Number(/Page 1 of (\d+)/.exec(text)?.[1]);
      expect(pages).toBeGreaterThan(1);
      expect(text).toContain(`Page ${pages} of ${pages}`);
      const dir = process.env.REPORTS_SCREENSHOTS;
      if (dir) {
        mkdirSync(dir, { recursive: true });
        execFileSync('pdftoppm', ['-png', '-r', '80', file, join(dir, 'pdf-dated')]);
      }
      await page.context().close();
    });

    it('gathers a range of more than one page with progress and asks before a PDF of over 5 000 entries', async () => {
      const entries = Array.from({ length: 5001 }, (_, i) => ({
        description: `Item ${i}`,
        billable: i % 2 === 0,
        startTime: new Date(new Date(at(5, 0)).getTime() + i * 120_000).toISOString(),
        endTime: new Date(new Date(at(5, 0)).getTime() + i * 120_000 + 60_000).toISOString(),
      }));
      const s = await fortnight(1400, entries);
      const { page } = s;
      await page.goto('/reports/export');
      await page.getByRole('heading', { name: 'Export time entries' }).waitFor();
      proxy.slow = (req) => (req.url ?? '').includes('cursor=');
      proxy.delayMs = 2000;
      await choosePreset(page, 'This month');
      await page.getByText('Loading entries… 5,000 of 5,001').waitFor();
      expect(await page.getByRole('button', { name: 'CSV' }).isDisabled()).toBe(true);
      await page.getByText('5001 of 5001 selected').waitFor({ timeout: 15_000 });
      proxy.delayMs = 0;

      const download = page.waitForEvent('download');
      await page.getByRole('button', { name: 'CSV' }).click();
      const lines = readFileSync((await (await download).path())!, 'utf8').split('\n');
      expect(lines).toHaveLength(5002);

      let printed = 0;
      page.on('request', (r) => r.url().includes('/api/reports/export-pdf') && printed++);
      await page.getByRole('button', { name: 'PDF' }).click();
      const question = page.getByRole('dialog', { name: 'Create a large PDF?' });
      await question.getByText('The PDF will hold 5,001 entries.').waitFor();
      await question.getByRole('button', { name: 'Cancel' }).click();
      await question.waitFor({ state: 'hidden' });
      expect(printed).toBe(0);
      await page.context().close();
    });
  });
});
