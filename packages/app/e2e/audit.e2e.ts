import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser } from 'playwright-core';
import { launchBrowser, shootLightAndDark } from './browser';
import { row, seedEntry, signedIn, toast } from './journey';

let browser: Browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser?.close();
});

describe('the activity log', () => {
  it("shows an entry's changes in its History and the workspace's in Activity, filtered", async () => {
    const s = await signedIn(browser);
    await seedEntry(s, { description: 'Draft notes', startTime: s.today(8, 0), endTime: s.today(9, 0) });
    const { page } = s;
    await page.goto('/');
    const field = row(page, 'Draft notes').getByLabel('Description');
    await field.fill('Final notes');
    await field.press('Enter');
    await toast(page, 'Entry updated');

    await row(page, 'Final notes').getByRole('button', { name: 'Entry history' }).click();
    const dialog = page.getByRole('dialog', { name: 'History of Final notes' });
    const changes = dialog.getByRole('list', { name: 'Changes of this entry' }).getByRole('listitem');
    await expect.poll(() => changes.count()).toBe(2);
    await changes.nth(0).getByText('Time entry updated').waitFor();
    expect(await changes.nth(0).getByRole('definition').first().textContent()).toMatch(/Draft notes\s*→\s*Final notes/);
    await changes.nth(1).getByText('Time entry created').waitFor();
    await shootLightAndDark(page, process.env.AUDIT_SCREENSHOTS, 'entry-history', false);
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'hidden' });

    await s.api.post('/api/tags', { name: 'Review' });
    await page.goto('/workspace/settings/activity');
    const activity = page.getByRole('list', { name: 'Workspace activity' }).getByRole('listitem');
    await expect.poll(() => activity.count()).toBe(3);
    await activity.nth(0).getByText('Tag created').waitFor();
    await shootLightAndDark(page, process.env.AUDIT_SCREENSHOTS, 'activity');
    await page.getByRole('combobox', { name: 'What' }).click();
    await page.getByRole('option', { name: 'Time entries' }).click();
    await expect.poll(() => activity.count()).toBe(2);
    await page.getByRole('button', { name: 'Clear filters' }).click();
    await expect.poll(() => activity.count()).toBe(3);
  });
});
