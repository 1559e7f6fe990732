import { describe, expect, inject, it } from 'vitest';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import type { APIRequestContext, Page } from 'playwright-core';
import { answerCookieQuestion, sharedBrowser, uniqueEmail } from './browser';

const browser = sharedBrowser();

interface Signed {
  page: Page;
  request: APIRequestContext;
  headers: Record<string, string>;
}

// Times in the files are local; the window's zone is fixed so the stored instants are known.
async function signedIn(): Promise<Signed> {
  const baseURL = inject('baseURL');
  const context = await browser().newContext({
    baseURL,
    viewport: { width: 1280, height: 900 },
    timezoneId: 'Europe/Prague',
  });
  await answerCookieQuestion(context);
  context.setDefaultTimeout(15_000);
  const headers = { Origin: new URL(baseURL).origin };
  const registered = await context.request.post('/api/auth/register', {
    data: { email: uniqueEmail('import'), password: 'import-pages', name: 'Ivo Import' },
    headers,
  });
  expect(registered.status()).toBe(200);
  return { page: await context.newPage(), request: context.request, headers };
}

interface StoredEntry {
  description: string;
  startTime: string;
  endTime: string;
  billable: boolean;
  project: { name: string } | null;
  timeEntryTags: { tag: { name: string } }[];
}

async function stored(
  s: Signed,
): Promise<
  { description: string; start: string; end: string; billable: boolean; project: string | null; tags: string[] }[]
> {
  const answer = await s.request.get('/api/time-entries?limit=100', { headers: s.headers });
  const { entries } = (await answer.json()) as { entries: StoredEntry[] };
  return entries
    .map((e) => ({
      description: e.description,
      start: e.startTime,
      end: e.endTime,
      billable: e.billable,
      project: e.project?.name ?? null,
      tags: e.timeEntryTags.map((t) => t.tag.name).sort(),
    }))
    .sort((a, b) => a.start.localeCompare(b.start));
}

async function shoot(page: Page, name: string) {
  const dir = process.env.IMPORT_SCREENSHOTS;
  if (!dir) return;
  mkdirSync(dir, { recursive: true });
  await page.screenshot({ path: join(dir, `${name}.png`), fullPage: true });
}

async function choose(page: Page, name: string, text: string) {
  await page
    .getByLabel('File to import', { exact: true })
    .setInputFiles({ name, mimeType: 'text/plain', buffer: Buffer.from(text) });
  await page.getByText(name, { exact: true }).waitFor();
}

/** Chooses the file, reads it and arrives at the mapping step. */
async function readFile(page: Page, name: string, text: string, dateFormat?: string) {
  await page.goto('/reports/import');
  await page.getByRole('heading', { name: 'Import time entries' }).waitFor();
  await choose(page, name, text);
  if (dateFormat) {
    await page.getByRole('combobox', { name: 'Date format' }).click();
    await page.getByRole('option', { name: dateFormat }).click();
  }
  await page.getByRole('button', { name: 'Next' }).click();
  await page.getByRole('heading', { name: 'Entry preview' }).waitFor();
}

async function importAll(page: Page, count: number) {
  await page.getByRole('button', { name: 'Review import' }).click();
  await page.getByRole('button', { name: `Import ${count} entries` }).click();
  await page.getByRole('heading', { name: 'Import complete' }).waitFor();
  await page.getByText(`Imported ${count} time entries`, { exact: true }).first().waitFor();
}

const TOGGL =
  '\uFEFFUser,Email,Client,Project,Task,Description,Billable,Start date,Start time,End date,End time,Duration,Tags,Amount (EUR)\r\n' +
  'Ivo,ivo@example.org,Acme Inc,Acme,Design,"Logo, ""v2""",Yes,2026-03-02,09:00:00,2026-03-02,10:30:00,01:30:00,"client, urgent",150.00\r\n' +
  'Ivo,ivo@example.org,,Newco,,Reading,No,2026-03-03,08:00:00,2026-03-03,08:45:00,00:45:00,,0\r\n' +
  'Ivo,ivo@example.org,,,,Broken,No,2026-03-04,08:00:00,2026-03-04,07:00:00,00:00:00,,0\r\n\r\n';

describe('import', () => {
  it('imports a Toggl Track file with a matched project and shows every step', async () => {
    const s = await signedIn();
    const { page } = s;
    expect((await s.request.post('/api/projects', { data: { name: 'ACME' }, headers: s.headers })).status()).toBe(201);
    await page.goto('/reports/import');
    await page.getByText('Drag a file here or click to browse').waitFor();
    await shoot(page, '1-upload');
    // A refused file shows why and chooses nothing.
    await page
      .getByLabel('File to import', { exact: true })
      .setInputFiles({ name: 'hours.xlsx', mimeType: 'text/plain', buffer: Buffer.from('x') });
    await page.getByText('Please select a .csv or .json file.').waitFor();
    expect(await page.getByRole('button', { name: 'Next' }).isDisabled()).toBe(true);

    await readFile(page, 'toggl.csv', TOGGL);
    await page.getByText('2 valid, 1 with errors').waitFor();
    await page.getByText('Row 4: End time must be after start time').waitFor();
    await page.getByText('Newco (new)').waitFor();
    await expect(page.getByRole('combobox', { name: 'Project for Acme' }).textContent()).resolves.toContain('ACME');
    await page.getByText('1 skipped').waitFor();
    await shoot(page, '2-mapping');
    await page.getByRole('button', { name: /^Errors/ }).click();
    await page.getByText('Broken').waitFor();
    expect(await page.getByText('Reading').count()).toBe(0);
    // Back keeps the file and shows the recognised format.
    await page.getByRole('button', { name: 'Back' }).click();
    await page.getByRole('listitem').filter({ hasText: 'Toggl Track' }).getByText('Detected').waitFor();
    await page.getByRole('button', { name: 'Next' }).click();

    await page.getByRole('button', { name: 'Review import' }).click();
    await page.getByText('New projects to create').waitFor();
    await page.getByText('New tags to create').waitFor();
    await shoot(page, '3-summary');
    await page.getByRole('button', { name: 'Import 2 entries' }).click();
    await page.getByRole('heading', { name: 'Import complete' }).waitFor();
    await page.getByText('Newco', { exact: true }).waitFor();
    await shoot(page, '4-done');
    expect(await stored(s)).toEqual([
      {
        description: 'Design - Logo, "v2"',
        start: '2026-03-02T08:00:00.000Z',
        end: '2026-03-02T09:30:00.000Z',
        billable: true,
        project: 'ACME',
        tags: ['client', 'urgent'],
      },
      {
        description: 'Reading',
        start: '2026-03-03T07:00:00.000Z',
        end: '2026-03-03T07:45:00.000Z',
        billable: false,
        project: 'Newco',
        tags: [],
      },
    ]);
    await page.getByRole('button', { name: 'Back to reports' }).click();
    await page.waitForURL('**/reports');
  });

  it.each([
    [
      'day first, recognised',
      '03/04/2026',
      '25/04/2026',
      undefined,
      ['2026-04-03T07:00:00.000Z', '2026-04-25T07:00:00.000Z'],
    ],
    [
      'month first, recognised',
      '03/04/2026',
      '04/25/2026',
      undefined,
      ['2026-03-04T08:00:00.000Z', '2026-04-25T07:00:00.000Z'],
    ],
    [
      'month first, chosen',
      '03/04/2026',
      '04/05/2026',
      'MM/DD/YYYY',
      ['2026-03-04T08:00:00.000Z', '2026-04-05T07:00:00.000Z'],
    ],
  ])('imports a Clockify file, %s', async (_what, first, second, dateFormat, starts) => {
    const s = await signedIn();
    const header =
      '"Project","Client","Description","Task","User","Group","Email","Tags","Billable","Start Date","Start Time","End Date","End Time","Duration (h)","Duration (decimal)","Billable Rate (USD)","Billable Amount (USD)"';
    const row = (date: string, from: string, to: string) =>
      `"Web","Acme","Build","","Ivo","","ivo@example.org","a, b","Yes","${date}","${from}","${date}","${to}","01:00:00","1.00","50.00","50.00"`;
    const text = [header, row(first, '09:00:00 AM', '10:00:00 AM'), row(second, '09:00:00', '12:30:00 PM'), ''].join(
      '\r\n',
    );
    await readFile(s.page, 'clockify.csv', text, dateFormat);
    await importAll(s.page, 2);
    const entries = await stored(s);
    expect(entries.map((e) => e.start)).toEqual(starts);
    expect(entries[0]).toMatchObject({ description: 'Build', project: 'Web', tags: ['a', 'b'], billable: true });
  });

  it('imports our own JSON export back with every field', async () => {
    const s = await signedIn();
    const exported = [
      {
        description: 'Review, "final"',
        project: 'Chronavel',
        tags: ['x', 'y'],
        billable: false,
        startTime: '2026-03-01T09:00:00.000Z',
        endTime: '2026-03-01T10:00:00.000Z',
        duration: 3600,
        links: [],
      },
      {
        description: '',
        project: null,
        tags: [],
        billable: true,
        startTime: '2026-03-02T09:00:00.000Z',
        endTime: '2026-03-02T09:00:30.000Z',
        duration: 30,
        links: [],
      },
    ];
    await readFile(s.page, 'time-entries.json', JSON.stringify(exported, null, 2));
    await importAll(s.page, 2);
    expect(await stored(s)).toEqual(
      exported.map((e) => ({
        description: e.description,
        start: e.startTime,
        end: e.endTime,
        billable: e.billable,
        project: e.project,
        tags: e.tags,
      })),
    );
  });

  it('keeps the issue link of an entry whose integration is not connected here, without pushing it', async () => {
    const s = await signedIn();
    const instanceId = 'elsewhere-1';
    const exported = [
      {
        description: 'Linked work',
        project: null,
        tags: [],
        billable: true,
        startTime: '2026-03-05T09:00:00.000Z',
        endTime: '2026-03-05T10:15:00.000Z',
        links: [
          {
            integrationId: 'redmine',
            instanceId,
            externalIssueId: '42',
            externalIssueKey: '#42',
            externalIssueTitle: 'Quarterly report',
            externalIssueUrl: 'https://tracker.example.org/issues/42',
            externalProjectName: 'Ops',
            activityId: 9,
          },
        ],
      },
    ];
    await readFile(s.page, 'linked.json', JSON.stringify(exported));
    await s.page.getByText('Missing integration', { exact: true }).waitFor();
    await s.page.getByRole('button', { name: 'Review import' }).click();
    await s.page.getByText(`Links for ${instanceId} will be saved but hours won't be pushed`).waitFor();
    await s.page.getByRole('button', { name: 'Import 1 entries' }).click();
    await s.page.getByRole('heading', { name: 'Import complete' }).waitFor();
    await s.page.getByText('Links created').waitFor();
    expect(await s.page.getByText('Links queued for their integrations').count()).toBe(0);
    await shoot(s.page, '5-linked-done');
    const answer = await s.request.get('/api/time-entries?limit=10', { headers: s.headers });
    const { entries } = (await answer.json()) as { entries: { links: Record<string, unknown>[] }[] };
    expect(entries[0]!.links).toEqual([
      expect.objectContaining({
        integrationId: 'redmine',
        instanceId,
        linkType: 'issue',
        externalIssueKey: '#42',
        externalIssueTitle: 'Quarterly report',
        externalProjectName: 'Ops',
        activityId: 9,
        pushedAt: null,
      }),
    ]);
  });

  it('shows a file whose entries all have errors but does not let it be imported', async () => {
    const s = await signedIn();
    await readFile(s.page, 'mine.csv', 'startTime,description\nsoon,One\n,Two\n');
    await s.page.getByText('0 valid, 2 with errors').waitFor();
    await s.page.getByText('Row 2: Invalid startTime').waitFor();
    await s.page.getByText('Row 3: Missing startTime').waitFor();
    expect(await s.page.getByRole('button', { name: 'Review import' }).isDisabled()).toBe(true);
  });
});
