// Tracker connections against a real Redmine: connect, map, link an issue from the timer, push the
// time when the timer stops (and see a refused push reported), disconnect.
import { mkdirSync } from 'node:fs';
import { createServer } from 'node:http';
import type { AddressInfo } from 'node:net';
import { join } from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, inject, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { launchBrowser } from './browser';
import { json, row, signedIn, timeZone, toast, type Signed } from './journey';

const redmine = inject('redmine');

interface RedmineEntry {
  id: number;
  hours: number;
  spent_on: string;
  comments: string;
  activity: { id: number; name: string };
  issue?: { id: number };
}

async function redmineEntries(issueId: number): Promise<RedmineEntry[]> {
  const r = await fetch(`${redmine.url}/time_entries.json?issue_id=${issueId}&limit=100`, {
    headers: { 'X-Redmine-API-Key': redmine.apiKey },
  });
  expect(r.status).toBe(200);
  return ((await r.json()) as { time_entries: RedmineEntry[] }).time_entries;
}

/** Local wall clock of an instant in the journey's zone, as "HH:MM" and "YYYY-MM-DD". */
function local(at: Date) {
  const parts = Object.fromEntries(
    new Intl.DateTimeFormat('en-CA', {
      timeZone,
      year: 'numeric',
      month: '2-digit',
      day: '2-digit',
      hour: '2-digit',
      minute: '2-digit',
      hourCycle: 'h23',
    })
      .formatToParts(at)
      .map((p) => [p.type, p.value]),
  );
  return { time: `${parts.hour}:${parts.minute}`, day: `${parts.year}-${parts.month}-${parts.day}` };
}

async function shoot(page: Page, name: string) {
  const dir = process.env.INTEGRATIONS_SCREENSHOTS;
  if (!dir) return;
  mkdirSync(dir, { recursive: true });
  const size = page.viewportSize()!;
  for (const width of [1280, 400]) {
    await page.setViewportSize({ width, height: size.height });
    await page.waitForTimeout(200);
    await page.screenshot({ path: join(dir, `${name}-${width}.png`), fullPage: true });
  }
  await page.setViewportSize(size);
}

/** Picks `option` in the select labelled `label`. */
async function choose(page: Page, label: string, option: string) {
  await page.getByRole('combobox', { name: label }).click();
  await page.getByRole('option', { name: option, exact: true }).click();
}

let browser: Browser;
let s: Signed;
let page: Page;
let headers: Record<string, string>;
let tagId: string;
let projectId: string;
let instanceId: string;

beforeAll(async () => {
  browser = await launchBrowser();
  s = await signedIn(browser);
  page = s.page;
  headers = { Origin: new URL(inject('baseURL')).origin, 'X-Time-Zone': timeZone };
  tagId = (await json<{ id: string }>(s.api.post('/api/tags', { name: 'Development', color: '#22c55e' }))).id;
  projectId = (await json<{ id: string }>(s.api.post('/api/projects', { name: 'Website', color: '#3b82f6' }))).id;
});
afterEach(async (ctx) => {
  if (ctx.task.result?.state === 'fail' && process.env.INTEGRATIONS_SCREENSHOTS)
    await page.screenshot({ path: join(process.env.INTEGRATIONS_SCREENSHOTS, `failed-${ctx.task.name}.png`) });
});
afterAll(async () => {
  await browser?.close();
});

async function instances() {
  const list = await json<
    {
      id: string;
      instances: {
        instanceId: string;
        name: string | null;
        settings: Record<string, string>;
        tagMappings: Record<string, string>;
        projectMappings: Record<string, string>;
      }[];
    }[]
  >(s.api.get('/api/integrations'));
  return list.find((a) => a.id === 'redmine')!.instances;
}

describe('tracker connections', () => {
  it('connects Redmine from the settings after a failed test with a wrong key', async () => {
    await page.goto('/settings');
    await page.getByRole('link', { name: 'Integrations' }).click();
    await page.getByText('Connect external tools to link time entries to issues and sync automatically.').waitFor();
    const card = page.getByRole('button', { name: /^Redmine/ });
    await card.getByText('Not connected').waitFor();
    for (const chip of ['Issues', 'Time push', 'Import projects'])
      await card.getByText(chip, { exact: true }).waitFor();
    await expect.poll(() => page.getByRole('button', { name: /^Add another/ }).count()).toBe(0);
    await shoot(page, 'integrations');

    await card.click();
    await page.getByRole('heading', { name: 'Connect Redmine' }).waitFor();
    await page.getByText('Configure how to connect to Redmine').waitFor();
    await page.getByLabel('Server URL').fill(redmine.url);
    await page.getByLabel('API key').fill('0'.repeat(40));
    await page.getByRole('button', { name: 'Test connection' }).click();
    await page.getByRole('status').filter({ hasText: 'The tracker did not answer as expected.' }).waitFor();
    await shoot(page, 'connect');

    await page.getByLabel('API key').fill(redmine.apiKey);
    await page.getByRole('button', { name: 'Test connection' }).click();
    await page.getByRole('status').filter({ hasText: 'Connection successful' }).waitFor();
    await page.getByRole('button', { name: 'Connect', exact: true }).click();
    await toast(page, 'Redmine connected');
    // The toast comes before the navigation: wait for the address of the new connection itself.
    await page.waitForURL(/\/settings\/integrations\/(?!new\b)[^/?]+$/);
    instanceId = decodeURIComponent(new URL(page.url()).pathname.split('/').pop()!);
    const sections = page.getByRole('navigation', { name: 'Sections' }).last();
    for (const tab of ['Settings', 'Tag Mappings', 'Project Mappings'])
      await sections.getByRole('link', { name: tab }).waitFor();

    // The settings frame has a back link of its own: the connection's is the inner one.
    await page.getByRole('link', { name: /^Back/ }).last().click();
    await page
      .getByRole('button', { name: /^Redmine/ })
      .getByText('Connected', { exact: true })
      .waitFor();
    await page.getByRole('button', { name: 'Add another Redmine' }).waitFor();
  });

  it('maps a tag to an activity and Alpha to a local project, and keeps the stored key on save', async () => {
    await page.goto(`/settings/integrations/${encodeURIComponent(instanceId)}/tag-mappings`);
    await page.getByRole('heading', { name: 'Tag Mappings' }).waitFor();
    await page
      .getByText('Map tags to activities. Only mapped tags appear in the timer when an issue is linked.')
      .waitFor();
    await choose(page, 'Activity for Development', 'Development');
    await page.getByRole('button', { name: 'Save mappings' }).click();
    await toast(page, 'Tag mappings saved');
    await shoot(page, 'tag-mappings');

    await page.getByRole('link', { name: 'Project Mappings' }).click();
    await page.getByRole('heading', { name: 'Project Mappings' }).waitFor();
    await page
      .getByText('Map Redmine projects to local projects. Issue search will filter by the mapped project.')
      .waitFor();
    await choose(page, 'Project for Alpha', 'Website');
    await page.getByRole('button', { name: 'Save mappings' }).click();
    await toast(page, 'Project mappings saved');
    await shoot(page, 'project-mappings');

    let [saved] = await instances();
    expect(saved).toMatchObject({ tagMappings: { [tagId]: '9' }, projectMappings: { '1': projectId } });
    // The key never comes back to the page.
    expect(saved!.settings.apiKey ?? '').toBe('');

    await page.getByRole('link', { name: 'Settings', exact: true }).last().click();
    await page.getByRole('heading', { name: 'General' }).waitFor();
    expect(await page.getByLabel('Server URL').inputValue()).toBe(redmine.url);
    expect(await page.getByLabel('API key').inputValue()).toBe('');
    await shoot(page, 'instance-settings');
    await page.getByRole('button', { name: 'Save', exact: true }).click();
    await toast(page, 'Redmine saved');
    await page.getByRole('button', { name: 'Test connection' }).click();
    await page.getByRole('status').filter({ hasText: 'Connection successful' }).waitFor();
    [saved] = await instances();
    expect(saved).toMatchObject({ tagMappings: { [tagId]: '9' }, projectMappings: { '1': projectId } });

    // Another address with the key field left empty: the stored key is not sent there.
    const keysSeen: string[] = [];
    const elsewhere = createServer((req, res) => {
      keysSeen.push(String(req.headers['x-redmine-api-key'] ?? ''));
      res.writeHead(200, { 'Content-Type': 'application/json' }).end('{"user":{"id":1}}');
    });
    await new Promise<void>((done) => elsewhere.listen(0, '127.0.0.1', done));
    try {
      await page.getByLabel('Server URL').fill(`http://127.0.0.1:${(elsewhere.address() as AddressInfo).port}`);
      await page.getByRole('button', { name: 'Test connection' }).click();
      await page.getByRole('status').filter({ hasText: 'API key is required.' }).waitFor();
      const saveAnswered = page.waitForResponse(
        (r) => r.request().method() === 'PUT' && r.url().includes('/api/integrations/'),
      );
      await page.getByRole('button', { name: 'Save', exact: true }).click();
      await saveAnswered;
      await page.getByRole('status').filter({ hasText: 'API key is required.' }).waitFor();
      expect(keysSeen).toEqual([]);
    } finally {
      elsewhere.close();
    }
    [saved] = await instances();
    expect(saved!.settings.url).toBe(redmine.url);
  });

  it('links issue #1 before the start and pushes the time to Redmine when the timer stops', async () => {
    const before = (await redmineEntries(1)).length;
    await page.goto('/');
    const links = page.getByRole('region', { name: 'Issue links' });
    await links.getByRole('button', { name: 'Redmine' }).click();
    const search = links.getByRole('combobox', { name: 'Search issues' });
    // The results open on the page's top layer, outside the section.
    const issues = page.getByRole('listbox', { name: 'Issues' });
    await search.fill('timeout');
    await issues.getByRole('option').first().waitFor();
    await shoot(page, 'issue-results');
    await issues.getByRole('option', { name: /#1 Login page timeout on slow networks · Alpha/ }).click();
    await links.getByText('#1', { exact: true }).waitFor();
    // Cleared and picked again, this time with the keyboard alone.
    await links.getByRole('button', { name: 'Clear issue' }).click();
    await search.fill('tim');
    await search.pressSequentially('eout');
    await issues.getByRole('option', { name: /#1 Login page timeout/ }).waitFor();
    await search.press('ArrowDown');
    await expect.poll(() => issues.getByRole('option', { selected: true }).textContent()).toMatch(/#1 Login/);
    await search.press('Enter');
    await links.getByText('#1', { exact: true }).waitFor();
    // Alpha is mapped to Website: the timer takes that project.
    await page.getByRole('button', { name: 'Project: Website' }).waitFor();
    // Development is mapped to the tag of the same name: choosing it adds the tag.
    await choose(page, 'Activity', 'Development');
    await page.getByRole('button', { name: 'Tags: Development' }).waitFor();
    // …and the other way round: the mapped tag taken off and put back takes the activity along.
    const activity = links.getByRole('combobox', { name: 'Activity' });
    for (const [tags, shown] of [
      ['Tags', 'Activity'],
      ['Tags: Development', 'Development'],
    ] as const) {
      await page.getByRole('button', { name: /^Tags/ }).click();
      await page.getByRole('option', { name: 'Development' }).click();
      await page.keyboard.press('Escape');
      await page.getByRole('button', { name: tags, exact: true }).waitFor();
      await expect.poll(() => activity.textContent()).toContain(shown);
    }
    await page.getByRole('combobox', { name: 'Description' }).fill('Fix the login timeout');
    await shoot(page, 'timer-linked');

    await page.getByRole('button', { name: 'Start timer', exact: true }).click();
    await page.getByRole('button', { name: 'Stop timer' }).waitFor();
    await expect
      .poll(async () => (await json<{ links?: unknown[] }>(s.api.get('/api/time-entries/current'))).links?.length)
      .toBe(1);
    // An hour and a quarter ago, typed into the start field.
    const start = local(new Date(Date.now() - 75 * 60_000));
    await page.getByRole('button', { name: 'Change start time' }).click();
    const field = page.getByLabel('Started at');
    await field.fill(start.time.replace(':', ''));
    await field.press('Enter');
    await page
      .getByRole('timer', { name: 'Elapsed time' })
      .filter({ hasText: /01:1[56]:/ })
      .waitFor();

    await page.getByRole('button', { name: 'Stop timer' }).click();
    await toast(page, 'Timer stopped');
    const entry = row(page, 'Fix the login timeout');
    await entry.getByLabel('pushed').waitFor();
    expect(await page.getByText(/^Push to .* failed$/).count()).toBe(0);
    await shoot(page, 'chip-pushed');

    const list = await json<{ entries: { description: string; duration: number; links: { pushedAt: string }[] }[] }>(
      s.api.get('/api/time-entries'),
    );
    const stopped = list.entries.find((e) => e.description === 'Fix the login timeout')!;
    expect(stopped.links[0]!.pushedAt).toBeTruthy();
    const entries = await redmineEntries(1);
    expect(entries).toHaveLength(before + 1);
    expect(entries[0]).toMatchObject({
      hours: Math.round(stopped.duration / 36) / 100,
      activity: { id: 9, name: 'Development' },
      spent_on: start.day,
      comments: 'Fix the login timeout',
    });
    expect(entries[0]!.hours).toBeGreaterThanOrEqual(1.25);
    expect(entries[0]!.hours).toBeLessThanOrEqual(1.27);
  });

  it('reports a push that Redmine refuses and keeps the link waiting', async () => {
    await page.goto('/settings/integrations');
    await page.getByRole('button', { name: 'Add another Redmine' }).click();
    await page.getByLabel('Name').fill('Dev desk');
    await page.getByLabel('Server URL').fill(redmine.url);
    await page.getByLabel('API key').fill(redmine.userApiKey);
    await page.getByRole('button', { name: 'Connect', exact: true }).click();
    await toast(page, 'Dev desk connected');
    const devInstance = (await instances()).find((i) => i.name === 'Dev desk')!.instanceId;

    await page.goto('/');
    // Dev's key sees only the projects dev belongs to.
    const section = page.getByRole('region', { name: 'Issue links' });
    // The row opened before stays open across the reload; the new connection's row is its own group.
    await expect
      .poll(() => section.getByRole('button', { name: 'Redmine', exact: true }).getAttribute('aria-expanded'))
      .toBe('true');
    const links = section.getByRole('group', { name: 'Dev desk' });
    await links.getByRole('button', { name: 'Dev desk' }).click();
    await links.getByRole('button', { name: 'Project', exact: true }).click();
    await links.getByRole('button', { name: 'Tracker project' }).click();
    await page.getByRole('option', { name: 'Alpha' }).waitFor();
    expect(await page.getByRole('option', { name: 'Beta' }).count()).toBe(0);
    await page.getByRole('option', { name: 'Alpha' }).click();
    await links.getByText('Alpha', { exact: true }).first().waitFor();
    await shoot(page, 'project-mode');
    await links.getByRole('button', { name: 'Clear project' }).click();
    await links.getByRole('button', { name: 'Issue', exact: true }).click();
    await links.getByRole('combobox', { name: 'Search issues' }).waitFor();
    await page.getByRole('combobox', { name: 'Description' }).fill('Book on beta');
    await page.getByRole('button', { name: 'Start timer', exact: true }).click();
    await page.getByRole('button', { name: 'Stop timer' }).waitFor();
    // Dev's key cannot find Beta's issues, so the link to #5 is made the way a second client would.
    const current = await json<{ id: string }>(s.api.get('/api/time-entries/current'));
    const linked = await page.request.put(`/api/time-entries/${current.id}/links/${encodeURIComponent(devInstance)}`, {
      headers,
      data: {
        linkType: 'issue',
        externalIssueId: '5',
        externalIssueKey: '#5',
        externalIssueTitle: 'Search index misses archived invoices',
        externalIssueUrl: `${redmine.url}/issues/5`,
        externalProjectName: 'Beta',
        activityId: 9,
      },
    });
    expect(linked.status()).toBeLessThan(300);
    await page.reload();
    await page.getByRole('region', { name: 'Issue links' }).getByText('#5', { exact: true }).waitFor();

    const before = (await redmineEntries(5)).length;
    let listReads = 0;
    const countReads = (r: { url(): string }) => {
      if (r.url().includes('/api/time-entries?')) listReads += 1;
    };
    page.on('response', countReads);
    await page.getByRole('button', { name: 'Stop timer' }).click();
    await toast(page, 'Timer stopped');
    // Redmine refuses the time after the stop was answered: read again later, the row still waits.
    await expect.poll(() => listReads, { timeout: 10_000 }).toBeGreaterThanOrEqual(2);
    page.off('response', countReads);
    await row(page, 'Book on beta').getByLabel('waiting').waitFor();
    await shoot(page, 'chip-waiting');
    expect(await redmineEntries(5)).toHaveLength(before);
  });

  it('disconnects the second connection from its settings', async () => {
    await page.goto('/settings/integrations');
    await page.getByRole('button', { name: /^Dev desk/ }).click();
    await page.getByRole('button', { name: 'Disconnect' }).click();
    await toast(page, 'Dev desk disconnected');
    await page.waitForURL(/\/settings\/integrations$/);
    await page
      .getByRole('button', { name: /^Redmine/ })
      .getByText('Connected', { exact: true })
      .waitFor();
    await expect.poll(() => page.getByRole('button', { name: /^Dev desk/ }).count()).toBe(0);
    expect((await instances()).map((i) => i.name ?? '')).toEqual(['']);
  });
});

describe('an instance page opened by its address', () => {
  // No workspace is chosen yet in a fresh profile: the page's first fetch is overtaken by the
  // reload that follows once the workspace is settled.
  it('loads the activities and the tracker projects in a fresh session', async () => {
    const fresh = await signedIn(browser);
    await json(fresh.api.post('/api/tags', { name: 'Development', color: '#22c55e' }));
    const created = await json<{ ok: boolean; instanceId: string }>(
      fresh.api.post('/api/integrations', {
        integrationId: 'redmine',
        name: '',
        enabled: true,
        settings: { url: redmine.url, apiKey: redmine.apiKey },
      }),
    );
    expect(created.ok).toBe(true);
    const base = `/settings/integrations/${encodeURIComponent(created.instanceId)}`;
    await fresh.page.goto(`${base}/tag-mappings`);
    await fresh.page.getByRole('combobox', { name: 'Activity for Development' }).waitFor();
    await fresh.page.goto(`${base}/project-mappings`);
    await fresh.page.getByRole('combobox', { name: 'Project for Beta' }).waitFor();
    await fresh.page.context().close();
  });
});
