// The import preview says beforehand what the service would refuse or change: rows without an
// end, blank names, billable status a file does not give; refusals name the file's row; and the
// cookie banner never hides the button that goes on.
import { describe, expect, inject, it } from 'vitest';
import type { APIRequestContext, BrowserContext, Page } from 'playwright-core';
import { answerCookieQuestion, sharedBrowser, uniqueEmail } from './browser';

const browser = sharedBrowser();

interface Signed {
  context: BrowserContext;
  page: Page;
  request: APIRequestContext;
  headers: Record<string, string>;
}

async function signedIn(options: { cookieQuestion?: 'answered' | 'open'; width?: number; height?: number } = {}) {
  const baseURL = inject('baseURL');
  const context = await browser().newContext({
    baseURL,
    viewport: { width: options.width ?? 1280, height: options.height ?? 900 },
    timezoneId: 'Europe/Prague',
  });
  if (options.cookieQuestion !== 'open') await answerCookieQuestion(context);
  context.setDefaultTimeout(15_000);
  const headers = { Origin: new URL(baseURL).origin };
  const registered = await context.request.post('/api/auth/register', {
    data: { email: uniqueEmail('preview'), password: 'import-pages', name: 'Pia Preview' },
    headers,
  });
  expect(registered.status()).toBe(200);
  return { context, page: await context.newPage(), request: context.request, headers } satisfies Signed;
}

async function readFile(page: Page, name: string, text: string) {
  await page.goto('/reports/import');
  await page.getByRole('heading', { name: 'Import time entries' }).waitFor();
  await page
    .getByLabel('File to import', { exact: true })
    .setInputFiles({ name, mimeType: 'text/plain', buffer: Buffer.from(text) });
  await page.getByText(name, { exact: true }).waitFor();
  await page.getByRole('button', { name: 'Next' }).click();
}

async function storedEntries(s: Signed) {
  const answer = await s.request.get('/api/time-entries?limit=100', { headers: s.headers });
  const { entries } = (await answer.json()) as {
    entries: { description: string; endTime: string | null; billable: boolean }[];
  };
  return entries
    .map((e) => ({ description: e.description, billable: e.billable }))
    .sort((a, b) => a.description.localeCompare(b.description));
}

const NO_END = (row: number) => `Row ${row} has no end time; only finished entries can be imported.`;

describe('import preview', () => {
  it('a tracker export without Duration or Billable columns, with a running entry, imports what it can', async () => {
    const s = await signedIn();
    const { page } = s;
    const text =
      'Project,Description,Start date,Start time,End date,End time,Tags\r\n' +
      'Acme,Logo,2026-03-02,09:00:00,2026-03-02,10:30:00,design\r\n' +
      'Acme,Copy,2026-03-03,08:00:00,2026-03-03,08:45:00,\r\n' +
      'Acme,Still running,2026-03-04,08:00:00,,,\r\n';
    await readFile(page, 'toggl.csv', text);
    await page.getByRole('heading', { name: 'Entry preview' }).waitFor();
    await page.getByText('2 valid, 1 with errors').waitFor();
    await page.getByText(NO_END(4)).waitFor();
    const billable = page.getByRole('region', { name: 'Billable' });
    await billable.getByText('0 of 2 billable').waitFor();
    await billable.getByText('The file does not say which entries are billable.').waitFor();
    await billable.getByRole('button', { name: 'Mark all billable' }).click();
    await billable.getByText('2 of 2 billable').waitFor();
    expect(await billable.getByRole('button', { name: 'Mark all billable' }).getAttribute('aria-pressed')).toBe('true');

    await page.getByRole('button', { name: 'Back' }).click();
    await page.getByRole('listitem').filter({ hasText: 'Toggl Track' }).getByText('Detected').waitFor();
    await page.getByRole('button', { name: 'Next' }).click();
    // A new reading starts from the file again.
    await billable.getByText('0 of 2 billable').waitFor();
    await billable.getByRole('button', { name: 'Mark all billable' }).click();
    await page.getByRole('button', { name: 'Review import' }).click();
    await page.getByRole('button', { name: 'Import 2 entries' }).click();
    await page.getByRole('heading', { name: 'Import complete' }).waitFor();
    expect(await storedEntries(s)).toEqual([
      { description: 'Copy', billable: true },
      { description: 'Logo', billable: true },
    ]);
  });

  it('a custom CSV without an end and a tracker export missing a start column are explained', async () => {
    const s = await signedIn();
    const { page } = s;
    // The columns the format card names: no end at all, so nothing can be imported.
    await readFile(page, 'mine.csv', 'startTime,description,project,tags\n2026-03-01T09:00:00Z,Write,Acme,a;b\n');
    await page.getByText('0 valid, 1 with errors').waitFor();
    await page.getByText(NO_END(2)).waitFor();
    expect(await page.getByRole('button', { name: 'Review import' }).isDisabled()).toBe(true);

    await readFile(page, 'toggl.csv', 'Description,Start date,End date,End time\nx,2026-03-02,2026-03-02,10:00:00\n');
    await page.getByRole('alert').getByText('CSV must have a "Start time" column.').waitFor();
  });

  it('blank names are marked before the import, and the service names the file row it refuses', async () => {
    const s = await signedIn();
    const { page } = s;
    const entry = (description: string, extra: Record<string, unknown> = {}) => ({
      description,
      startTime: '2026-03-01T09:00:00.000Z',
      endTime: '2026-03-01T10:00:00.000Z',
      ...extra,
    });
    const file = [
      entry('Fine'),
      entry('Blank project', { project: '   ' }),
      entry('Blank tag', { tags: ['ok', ''] }),
      entry('Too long', { description: 'y'.repeat(2001) }),
    ];
    await readFile(page, 'entries.json', JSON.stringify(file));
    await page.getByText('2 valid, 2 with errors').waitFor();
    await page.getByText('Row 2: Project name is blank').waitFor();
    await page.getByText('Row 3: A tag name is blank').waitFor();
    await page.getByRole('button', { name: 'Review import' }).click();
    await page.getByRole('button', { name: 'Import 2 entries' }).click();
    await page.getByRole('heading', { name: 'Import failed' }).waitFor();
    // Row 4 of the file, though it is the second entry sent.
    await page.getByText('Row 4: description must be at most 2000 characters.').first().waitFor();
    expect(await storedEntries(s)).toEqual([]);
  });

  it('while the cookie banner shows, the button at the bottom can be reached above it', async () => {
    const s = await signedIn({ cookieQuestion: 'open', width: 420, height: 800 });
    const { page } = s;
    const rows = Array.from({ length: 12 }, (_, i) => {
      const day = String(i + 1).padStart(2, '0');
      return `2026-03-${day}T09:00:00Z,2026-03-${day}T10:00:00Z,Entry ${i + 1}`;
    });
    await readFile(page, 'mine.csv', ['startTime,endTime,description', ...rows].join('\n'));
    const banner = page.getByRole('region', { name: 'We use cookies' });
    await banner.waitFor();
    const button = page.getByRole('button', { name: 'Review import' });
    await button.scrollIntoViewIfNeeded();
    // Scrolled as far as the page goes: the button must be above the banner, not under it.
    await page.locator('#content').evaluate((main) => {
      let scroller = main as HTMLElement | null;
      while (scroller && scroller.scrollHeight <= scroller.clientHeight) scroller = scroller.parentElement;
      scroller?.scrollTo(0, scroller.scrollHeight);
    });
    const top = (await banner.boundingBox())!.y;
    const box = (await button.boundingBox())!;
    expect(box.y + box.height).toBeLessThanOrEqual(top);
    const hit = await page.evaluate(
      ([x, y]) => document.elementFromPoint(x!, y!)?.closest('button')?.textContent?.trim(),
      [box.x + box.width / 2, box.y + box.height / 2],
    );
    expect(hit).toBe('Review import');
    await button.click();
    await page.getByRole('button', { name: 'Import 12 entries' }).waitFor();
    await s.context.close();
  });
});
