import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { APIRequestContext, Browser, Page } from 'playwright-core';
import { answerCookieQuestion, launchBrowser, uniqueEmail } from './browser';

let browser: Browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser?.close();
});

const ZONE = 'Europe/Prague';

interface Signed {
  page: Page;
  api: APIRequestContext;
  headers: Record<string, string>;
}

async function signedIn(): Promise<Signed> {
  const baseURL = inject('baseURL');
  const context = await browser.newContext({
    baseURL,
    timezoneId: ZONE,
    locale: 'en-US',
    acceptDownloads: true,
    viewport: { width: 1400, height: 1000 },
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
async function shoot(page: Page, name: string) {
  const dir = process.env.REPORTS_SCREENSHOTS;
  if (!dir) return;
  mkdirSync(dir, { recursive: true });
  await page.evaluate('document.fonts.ready.then(() => true)');
  for (const scheme of ['light', 'dark'] as const) {
    await page.emulateMedia({ colorScheme: scheme });
    await page.screenshot({ path: join(dir, `${name}-${scheme}.png`), fullPage: true });
  }
  await page.emulateMedia({ colorScheme: 'light' });
}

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
    expect(csv.suggestedFilename()).toBe('time-entries.csv');
    const bytes = readFileSync((await csv.path())!, 'utf8');
    const line = (i: number, project: string, tags: string) => {
      const e = specs[i]!;
      const start = lastMonth(e.day, e.h);
      const end = new Date(new Date(start).getTime() + e.min * 60_000).toISOString();
      const description = /[",\n]/.test(e.description) ? `"${e.description.replaceAll('"', '""')}"` : e.description;
      return `${description},${project},${tags},${e.billable},${start},${end},${e.min * 60},`;
    };
    expect(bytes).toBe(
      [
        'description,project,tags,billable,startTime,endTime,duration,issues',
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
    expect(pdf.suggestedFilename()).toMatch(/^chronavel-report-\d{4}-\d{2}-01\.pdf$/);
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
    const context = await browser.newContext({ baseURL: inject('baseURL') });
    await answerCookieQuestion(context);
    const page = await context.newPage();
    await page.goto('/reports/pdf');
    await page.getByText('Missing token', { exact: true }).waitFor();
    await page.goto('/reports/pdf?token=not-a-real-token');
    await page.getByText('Failed to load report data', { exact: true }).waitFor();
    await context.close();
  });
});
