import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { launchBrowser } from './browser';
import { json, row, seedEntry, signedIn, toast } from './journey';
import { startSlowProxy, type SlowProxy } from './slowProxy';

let browser: Browser;
let proxy: SlowProxy;
beforeAll(async () => {
  browser = await launchBrowser();
  proxy = await startSlowProxy(inject('baseURL'));
});
afterAll(async () => {
  await browser?.close();
  await proxy?.close();
});

interface Entry {
  id: string;
  description: string | null;
  projectId: string | null;
  billable: boolean;
  startTime: string;
  endTime: string | null;
  duration: number;
}

const description = (page: Page) => page.getByRole('combobox', { name: 'Description' });

describe('project pickers', () => {
  it('take a project off the timer and off a row with "No project"', async () => {
    const s = await signedIn(browser);
    const project = await json<{ id: string }>(s.api.post('/api/projects', { name: 'Acme', color: '#3b82f6' }));
    await seedEntry(s, {
      description: 'Filed work',
      projectId: project.id,
      startTime: s.today(8, 0),
      endTime: s.today(9, 0),
    });
    const { page } = s;
    await page.goto('/');

    // The bar: pick by searching the name, start, then clear it while running.
    await page.getByRole('button', { name: 'Project: No project' }).first().click();
    await page.getByPlaceholder('Search projects').fill('Acme');
    await page.getByRole('option', { name: 'Acme' }).click();
    await page.getByRole('button', { name: 'Start timer', exact: true }).click();
    await page.getByRole('button', { name: 'Stop timer' }).waitFor();
    expect((await json<Entry>(s.api.get('/api/time-entries/current'))).projectId).toBe(project.id);
    await page.getByRole('button', { name: 'Project: Acme' }).first().click();
    await page.getByRole('option', { name: 'No project' }).click();
    await expect.poll(async () => (await json<Entry>(s.api.get('/api/time-entries/current'))).projectId).toBeNull();

    // A row.
    const filed = row(page, 'Filed work');
    await filed.getByRole('button', { name: 'Project: Acme' }).click();
    await page.getByRole('listbox', { name: 'Project: Acme' }).getByRole('option', { name: 'No project' }).click();
    await toast(page, 'Entry updated');
    await filed.getByRole('button', { name: 'Project: No project' }).waitFor();
    const list = await json<{ entries: Entry[] }>(s.api.get('/api/time-entries'));
    expect(list.entries.find((e) => e.description === 'Filed work')!.projectId).toBeNull();
  });

  it('create a project and a tag named in the search when nothing matches', async () => {
    const s = await signedIn(browser);
    const { page } = s;
    await page.goto('/');
    await page.getByRole('button', { name: 'Project: No project' }).first().click();
    await page.getByPlaceholder('Search projects').fill('Brand new');
    await page.getByRole('option', { name: 'Create project "Brand new"' }).click();
    await page.getByRole('button', { name: 'Project: Brand new' }).first().waitFor();

    await page.getByRole('button', { name: 'Tags', exact: true }).first().click();
    await page.getByPlaceholder('Search tags').fill('urgent');
    await page.getByRole('option', { name: 'Create tag "urgent"' }).click();
    await page.keyboard.press('Escape');
    await page.getByRole('button', { name: 'Tags: urgent' }).first().waitFor();

    const projects = await json<{ id: string; name: string }[]>(s.api.get('/api/projects'));
    const tags = await json<{ id: string; name: string }[]>(s.api.get('/api/tags'));
    expect(projects.map((p) => p.name)).toEqual(['Brand new']);
    expect(tags.map((t) => t.name)).toEqual(['urgent']);
  });
});

describe('rows', () => {
  it('keep what is typed while the list reloads behind a slow service', async () => {
    const s = await signedIn(browser, proxy.base);
    await seedEntry(s, { description: 'First', startTime: s.today(8, 0), endTime: s.today(9, 0) });
    await seedEntry(s, { description: 'Second', startTime: s.today(10, 0), endTime: s.today(11, 0) });
    const { page } = s;
    await page.goto('/');
    await row(page, 'Second').waitFor();

    proxy.slow = (req) => req.method === 'GET' && (req.url ?? '').startsWith('/api/time-entries');
    proxy.delayMs = 300;
    try {
      const first = row(page, 'First').getByLabel('Description');
      await first.fill('First edited');
      await first.press('Enter');
      // The reload after that save arrives while the second row is being typed in.
      const second = row(page, 'Second').getByLabel('Description');
      await second.click();
      await second.press('End');
      await second.pressSequentially(', typed while reloading', { delay: 40 });
      await toast(page, 'Entry updated');
      await page.waitForTimeout(400);
      expect(await second.inputValue()).toBe('Second, typed while reloading');
      await second.press('Enter');
      await expect
        .poll(async () =>
          (await json<{ entries: Entry[] }>(s.api.get('/api/time-entries'))).entries.map((e) => e.description).sort(),
        )
        .toEqual(['First edited', 'Second, typed while reloading']);
    } finally {
      proxy.delayMs = 0;
    }
  });

  it('the running row shows and edits the timer, and the edit survives leaving the page', async () => {
    const s = await signedIn(browser);
    await json(s.api.post('/api/time-entries/start', { description: 'Running task' }));
    const { page } = s;
    await page.goto('/');
    const running = row(page, 'Running task');
    await running.waitFor();
    // Its time counts on with the timer.
    await running
      .getByRole('timer', { name: 'Duration' })
      .filter({ hasText: /00:00:0[2-9]/ })
      .waitFor();

    const field = running.getByLabel('Description');
    await field.fill('Renamed in the list');
    await field.press('Enter');
    await expect.poll(() => description(page).inputValue()).toBe('Renamed in the list');
    await expect
      .poll(async () => (await json<Entry>(s.api.get('/api/time-entries/current'))).description)
      .toBe('Renamed in the list');

    // Leaving the page sends the bar's fields once more: they must be the list's edit.
    await page.getByRole('link', { name: 'Projects' }).first().click();
    await page.waitForURL('**/projects');
    await page.waitForTimeout(300);
    expect((await json<Entry>(s.api.get('/api/time-entries/current'))).description).toBe('Renamed in the list');

    await page.goto('/');
    await page.getByRole('button', { name: 'Stop timer' }).click();
    await toast(page, 'Timer stopped');
    const list = await json<{ entries: Entry[] }>(s.api.get('/api/time-entries'));
    expect(list.entries[0]!.description).toBe('Renamed in the list');
  });

  it('send stored instants unchanged, read "30m" and duplicate billable as it is', async () => {
    const s = await signedIn(browser);
    // Seconds and milliseconds no clock field shows.
    const startTime = new Date(Date.parse(s.today(8, 0)) + 12_345).toISOString();
    const endTime = new Date(Date.parse(s.today(9, 0)) + 54_321).toISOString();
    await seedEntry(s, { description: 'Precise', startTime, endTime, billable: false });
    const { page } = s;
    const puts: string[] = [];
    page.on('request', (r) => {
      if (r.method() === 'PUT') puts.push(r.postData() ?? '');
    });
    await page.goto('/');
    const precise = row(page, 'Precise');
    const field = precise.getByLabel('Description');
    await field.fill('Precise and renamed');
    await field.press('Enter');
    await toast(page, 'Entry updated');
    let entry = (await json<{ entries: Entry[] }>(s.api.get('/api/time-entries'))).entries[0]!;
    expect([entry.startTime, entry.endTime]).toEqual([startTime, endTime]);

    const renamed = row(page, 'Precise and renamed');
    const duration = renamed.getByLabel('Duration');
    await duration.fill('30m');
    // The row shows the new end at once; the stored entry is read once the service has it.
    const stored = page.waitForResponse((r) => r.request().method() === 'PUT');
    await duration.press('Enter');
    await expect.poll(() => renamed.getByLabel('End time').inputValue()).toBe('08:30');
    await stored;
    entry = (await json<{ entries: Entry[] }>(s.api.get('/api/time-entries'))).entries[0]!;
    expect(entry.duration).toBe(1800);

    await renamed.getByRole('button', { name: 'Duplicate entry' }).click();
    await toast(page, 'Entry duplicated');
    const list = (await json<{ entries: Entry[] }>(s.api.get('/api/time-entries'))).entries;
    expect(list.map((e) => e.billable)).toEqual([false, false]);
    expect(puts).toHaveLength(2);
  });
});

describe('deleting', () => {
  it('asks again only for the entries of a group that are left after a partly failed delete', async () => {
    const s = await signedIn(browser, proxy.base);
    const ids = [
      (await seedEntry(s, { description: 'Twice', startTime: s.today(8, 0), endTime: s.today(8, 30) })).id,
      (await seedEntry(s, { description: 'Twice', startTime: s.today(9, 0), endTime: s.today(9, 30) })).id,
    ];
    const { page } = s;
    const deletes: string[] = [];
    page.on('request', (r) => {
      if (r.method() === 'DELETE') deletes.push(r.url().split('/').pop()!);
    });
    await page.goto('/');
    const group = page.getByRole('group', { name: 'Group of 2 entries: Twice' });
    proxy.refuse = (req) => req.method === 'DELETE' && (req.url ?? '').endsWith(ids[1]!);
    try {
      await group.getByRole('button', { name: 'Delete entries' }).click();
      const dialog = page.getByRole('dialog', { name: 'Delete entries' });
      await dialog.getByRole('button', { name: 'Delete' }).click();
      await toast(page, 'Failed to delete');
      await dialog.getByText('Are you sure you want to delete 1 time entries?').waitFor();
      proxy.refuse = () => false;
      await dialog.getByRole('button', { name: 'Delete' }).click();
      await toast(page, '1 entries deleted');
    } finally {
      proxy.refuse = () => false;
    }
    // The first try asks for both (in either order), the second only for the one left.
    expect(deletes.slice(0, 2).sort()).toEqual([...ids].sort());
    expect(deletes.slice(2)).toEqual([ids[1]]);
    await page.getByText('No time entries yet').waitFor();
  });

  it('shows the page before when the last rows of the last page are deleted', async () => {
    const s = await signedIn(browser);
    const start = Date.parse(s.today(0, 0)) - 60 * 3_600_000;
    await Promise.all(
      Array.from({ length: 51 }, (_, i) =>
        seedEntry(s, {
          description: `Item ${i + 1}`,
          startTime: new Date(start + i * 3_600_000).toISOString(),
          endTime: new Date(start + i * 3_600_000 + 600_000).toISOString(),
        }),
      ),
    );
    const { page } = s;
    await page.goto('/');
    await page.getByRole('navigation', { name: 'Pages' }).getByRole('button', { name: 'Page 2' }).click();
    // Exact: "Item 1" is also the start of "Item 10" … "Item 19" on the page shown before.
    const last = page.getByRole('group', { name: 'Entry: Item 1', exact: true });
    await last.getByRole('button', { name: 'Delete entry' }).click();
    await page.getByRole('dialog', { name: 'Delete entry' }).getByRole('button', { name: 'Delete' }).click();
    await toast(page, 'Entry deleted');
    await row(page, 'Item 51').waitFor();
    expect(await page.getByText('No time entries yet').count()).toBe(0);
  });
});

describe('page structure', () => {
  it('has one main landmark, one h1 and a skip link as the first stop of the keyboard', async () => {
    const s = await signedIn(browser);
    const { page } = s;
    await page.goto('/');
    await page.getByRole('heading', { name: 'Entries' }).waitFor();
    expect(await page.getByRole('main').count()).toBe(1);
    expect(await page.getByRole('heading', { level: 1 }).allTextContents()).toEqual(['Timer']);
    await page.keyboard.press('Tab');
    const skip = page.getByRole('link', { name: 'Skip to content' });
    expect(await skip.evaluate((el) => el === document.activeElement)).toBe(true);
    await page.keyboard.press('Enter');
    await expect.poll(() => page.evaluate(() => document.activeElement?.id)).toBe('content');
  });
});

describe('the timer bar', () => {
  it('starts on Enter, puts the focus on Stop and back on Start, and a look at "Started at" sends nothing', async () => {
    const s = await signedIn(browser);
    const { page } = s;
    const puts: string[] = [];
    page.on('request', (r) => {
      if (r.method() === 'PUT') puts.push(r.url());
    });
    await page.goto('/');
    await description(page).fill('Started by Enter');
    await description(page).press('Enter');
    const stop = page.getByRole('button', { name: 'Stop timer' });
    await stop.waitFor();
    await expect.poll(() => stop.evaluate((el) => el === document.activeElement)).toBe(true);
    expect((await json<Entry>(s.api.get('/api/time-entries/current'))).description).toBe('Started by Enter');

    await page.getByRole('button', { name: 'Change start time' }).click();
    await page.getByLabel('Started at').waitFor();
    await page.keyboard.press('Escape');
    await page.getByLabel('Started at').waitFor({ state: 'hidden' });
    await page.waitForTimeout(200);
    expect(puts).toEqual([]);

    await stop.focus();
    await page.keyboard.press('Enter');
    const start = page.getByRole('button', { name: 'Start timer', exact: true });
    await start.waitFor();
    await expect.poll(() => start.evaluate((el) => el === document.activeElement)).toBe(true);
  });
});
