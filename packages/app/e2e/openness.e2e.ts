// API tokens and the calendar address as a person sets them up in Settings: a token is shown once
// with Copy, works against the service, and stops working when revoked; a calendar address is
// made for chosen workspaces and serves an iCalendar until it is revoked.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { sharedBrowser, shootLightAndDark } from './browser';
import { json, seedEntry, signedIn, toast } from './journey';

const browser = sharedBrowser();
const shoot = (page: Page, name: string) => shootLightAndDark(page, process.env.OPENNESS_SCREENSHOTS, name);

describe('API tokens and the calendar feed', () => {
  it('a read token is made, shown once, used, and revoked at once', async () => {
    const s = await signedIn(browser());
    const { page } = s;
    await page.goto('/settings/api-tokens');
    await page.getByRole('heading', { name: 'API tokens' }).waitFor();
    await page.getByText('Changing your password does not revoke them', { exact: false }).waitFor();
    await page.getByText('You have no API tokens.').waitFor();

    await page.getByRole('button', { name: 'New token' }).click();
    const dialog = page.getByRole('dialog', { name: 'New API token' });
    await dialog.getByRole('button', { name: 'Make token' }).click();
    await dialog.getByText('Please name the token').waitFor();
    await dialog.getByLabel('Name').fill('Invoicing script');
    await shoot(page, 'api-token-new');
    await dialog.getByRole('button', { name: 'Make token' }).click();
    const shown = page.getByLabel('The new token');
    await shown.waitFor();
    const token = await shown.inputValue();
    expect(token).toMatch(/^chv_[A-Za-z0-9_-]{43}$/);
    await page.getByRole('button', { name: 'Copy' }).waitFor();
    const list = page.getByRole('list', { name: 'API tokens' });
    await list.getByText('Invoicing script').waitFor();
    await list.getByText(/Read only · All workspaces · made .* · last used never · never expires/).waitFor();
    await shoot(page, 'api-tokens');

    // The token works from outside the browser, reads only, and is not shown again.
    const outside = page.context().request;
    const auth = { Authorization: `Bearer ${token}` };
    expect((await outside.get('/api/projects', { headers: auth })).status()).toBe(200);
    expect((await outside.post('/api/projects', { headers: auth, data: { name: 'X' } })).status()).toBe(403);
    await page.reload();
    await list.getByText('Invoicing script').waitFor();
    expect(await page.getByLabel('The new token').count()).toBe(0);

    await page.getByRole('button', { name: 'Revoke Invoicing script' }).click();
    await page.getByRole('dialog', { name: 'Revoke token' }).getByRole('button', { name: 'Revoke' }).click();
    await toast(page, '"Invoicing script" revoked');
    await page.getByText('You have no API tokens.').waitFor();
    expect((await outside.get('/api/projects', { headers: auth })).status()).toBe(401);
  });

  it('a calendar address serves the entries and stops when revoked', async () => {
    const s = await signedIn(browser());
    const { page } = s;
    await seedEntry(s, { description: 'Design review, round 2', startTime: s.today(0, 0), endTime: s.today(0, 30) });
    await page.goto('/settings/calendar-feed');
    await page.getByRole('heading', { name: 'Calendar feed' }).waitFor();
    await page.getByRole('group', { name: 'Workspaces to include' }).getByRole('checkbox').first().waitFor();
    await page.getByRole('button', { name: 'Make address' }).click();
    const address = page.getByLabel('Calendar address');
    await address.waitFor();
    const url = await address.inputValue();
    expect(url).toMatch(/\/api\/calendar\/[A-Za-z0-9_-]{43}\.ics$/);
    await shoot(page, 'calendar-feed');
    const outside = page.context().request;
    const ics = await outside.get(new URL(url).pathname);
    expect(ics.status()).toBe(200);
    expect(await ics.text()).toContain('SUMMARY:Design review\\, round 2');

    await page.getByRole('button', { name: 'Revoke' }).click();
    await page.getByRole('dialog', { name: 'Revoke calendar address' }).getByRole('button', { name: 'Revoke' }).click();
    await toast(page, 'Calendar address revoked');
    await page.getByRole('button', { name: 'Make address' }).waitFor();
    expect((await outside.get(new URL(url).pathname)).status()).toBe(404);
    expect(await json<{ active: boolean }>(s.api.get('/api/calendar/feed'))).toEqual(
      expect.objectContaining({ active: false }),
    );
  });
});
