// Entry actions while the service cannot be reached: they show at once, wait in the browser's
// queue (also across a reload), reach the service once it answers again, exactly once, and a
// change that meets a newer version elsewhere asks which one to keep.
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { launchBrowser } from './browser';
import { json, row, seedEntry, signedIn } from './journey';

let browser: Browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser?.close();
});

interface Entry {
  id: string;
  description: string;
  startTime: string;
  endTime: string | null;
}

// The service as the page sees it: gone (no answer at all), or back.
const cutOff = (page: Page) => page.route('**/api/**', (route) => route.abort('connectionrefused'));
const reconnect = (page: Page) => page.unroute('**/api/**');
const badge = (page: Page) => page.getByTestId('offline-badge');

// Screenshots for looking at the pages, when a folder is given.
async function shoot(page: Page, name: string) {
  const dir = process.env.E2E_SCREENSHOTS;
  if (dir) await page.screenshot({ path: join(dir, `offline-${name}.png`) });
}

describe('offline entry changes', () => {
  it('start, stop and an edit made offline show at once, survive a reload and land once when the service is back', async () => {
    const s = await signedIn(browser);
    const seeded = await seedEntry(s, {
      description: 'Morning notes',
      startTime: s.today(9, 0),
      endTime: s.today(10, 0),
    });
    const { page } = s;
    await page.goto('/');
    await row(page, 'Morning notes').waitFor();

    await cutOff(page);
    await page.getByRole('combobox', { name: 'Description' }).fill('Offline call');
    await page.getByRole('button', { name: 'Start timer', exact: true }).click();
    await page.getByRole('link', { name: /^Timer running: / }).waitFor();
    await row(page, 'Offline call').waitFor();
    await expect.poll(() => badge(page).textContent()).toMatch(/^\s*Offline — 1 change waiting\s*$/);
    await page.waitForTimeout(1_500);
    const beforeStop = Date.now();
    await page.getByRole('button', { name: 'Stop timer' }).click();
    await page.getByRole('button', { name: 'Quick start timer' }).waitFor();
    const afterStop = Date.now();
    const field = row(page, 'Morning notes').getByLabel('Description');
    await field.fill('Morning notes, edited offline');
    await field.press('Enter');
    await row(page, 'Morning notes, edited offline').waitFor();
    await shoot(page, 'waiting');
    const waiting = await badge(page).textContent();
    expect(waiting?.trim()).toMatch(/^Offline — [3-9] changes waiting$/);
    // Nothing reached the service.
    const meanwhile = await json<{ entries: Entry[] }>(s.api.get('/api/time-entries'));
    expect(meanwhile.entries.map((e) => e.description)).toEqual(['Morning notes']);

    // A reload while the service is still away: the changes wait in IndexedDB, not in the page.
    await page.reload();
    await page.getByText('Cannot reach the Chronavel service. Trying again…').waitFor();
    await page.waitForTimeout(1_000);
    await reconnect(page);
    await page.getByRole('heading', { name: 'Entries' }).waitFor({ timeout: 20_000 });
    const list = async () => (await json<{ entries: Entry[] }>(s.api.get('/api/time-entries'))).entries;
    await expect
      .poll(async () => (await list()).map((e) => e.description).sort(), { timeout: 20_000 })
      .toEqual(['Morning notes, edited offline', 'Offline call']);
    await badge(page).waitFor({ state: 'detached' });

    const after = await json<{ entries: Entry[] }>(s.api.get('/api/time-entries'));
    const byName = (d: string) => after.entries.filter((e) => e.description === d);
    expect(after.entries).toHaveLength(2);
    expect(byName('Morning notes, edited offline').map((e) => e.id)).toEqual([seeded.id]);
    const call = byName('Offline call');
    expect(call).toHaveLength(1);
    // Ended when Stop was pressed, not when the service heard of it.
    const ended = Date.parse(call[0]!.endTime!);
    expect(ended).toBeGreaterThanOrEqual(beforeStop - 50);
    expect(ended).toBeLessThanOrEqual(afterStop + 50);
    expect(await json(s.api.get('/api/time-entries/current'))).toBeNull();
    await row(page, 'Offline call').waitFor();
  });

  it('a change that meets a newer version elsewhere shows both and keeps the chosen one', async () => {
    for (const choice of ['Keep mine', 'Keep theirs'] as const) {
      const s = await signedIn(browser);
      const seeded = await seedEntry(s, { description: 'Shared', startTime: s.today(9, 0), endTime: s.today(10, 0) });
      const { page } = s;
      await page.goto('/');
      await row(page, 'Shared').waitFor();

      await cutOff(page);
      const field = row(page, 'Shared').getByLabel('Description');
      await field.fill('Mine');
      await field.press('Enter');
      await expect.poll(() => badge(page).textContent()).toMatch(/Offline — 1 change waiting/);
      // Meanwhile another device renames it.
      const renamed = await page.request.put(`/api/time-entries/${seeded.id}`, {
        data: { description: 'Theirs' },
        headers: { Origin: new URL(page.url()).origin },
      });
      expect(renamed.status()).toBe(200);
      await reconnect(page);

      const dialog = page.getByRole('dialog', { name: 'This entry was changed elsewhere' });
      await dialog.waitFor({ timeout: 20_000 });
      await dialog.getByText('Mine', { exact: true }).waitFor();
      await dialog.getByText('Theirs', { exact: true }).waitFor();
      await shoot(page, 'conflict');
      // The question holds the focus until it is answered.
      await page.keyboard.press('Tab');
      await page.keyboard.press('Tab');
      await page.keyboard.press('Tab');
      expect(await dialog.evaluate((d) => d.contains(document.activeElement))).toBe(true);
      // Nothing was overwritten while the question is open.
      const open = await json<{ entries: Entry[] }>(s.api.get('/api/time-entries'));
      expect(open.entries.map((e) => e.description)).toEqual(['Theirs']);
      await dialog.getByRole('button', { name: choice }).click();
      await dialog.waitFor({ state: 'detached' });
      const want = choice === 'Keep mine' ? 'Mine' : 'Theirs';
      await expect
        .poll(async () =>
          (await json<{ entries: Entry[] }>(s.api.get('/api/time-entries'))).entries.map((e) => e.description),
        )
        .toEqual([want]);
      await badge(page).waitFor({ state: 'detached' });
      await row(page, want).waitFor();
      await page.context().close();
    }
  });
});
