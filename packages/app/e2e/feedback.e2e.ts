// What a person is told when something they asked for is not done: the service's own reason in
// the failure toast, a limit shown while typing, a refused value explained beside its field and
// kept until corrected or Escape, and provider sign-in that only offers what is set up.
import { describe, expect, inject, it } from 'vitest';
import type { Locator, Page } from 'playwright-core';
import { sharedBrowser } from './browser';
import { json, row, seedEntry, signedIn, toast } from './journey';

const browser = sharedBrowser();

/** The text of the element a field names in its aria-describedby. */
async function description(page: Page, field: Locator): Promise<string> {
  expect(await field.getAttribute('aria-invalid')).toBe('true');
  const id = await field.getAttribute('aria-describedby');
  expect(id).toBeTruthy();
  return (await page.locator(`[id="${id}"]`).textContent())?.trim() ?? '';
}

describe('errors that say what is wrong', () => {
  it('a refused timer start and rate show the service reason; the description shows its limit', async () => {
    const s = await signedIn(browser());
    const { page } = s;
    await page.goto('/');
    const box = page.getByRole('combobox', { name: 'Description' });
    await box.fill('x'.repeat(2001));
    await page.getByText('2001 / 2000').waitFor();
    await page.getByRole('button', { name: 'Start timer', exact: true }).click();
    await toast(page, 'Failed to start timer');
    await toast(page, 'description must be at most 2000 characters.');
    expect(await box.inputValue()).toHaveLength(2001);

    // A rate from a year the service does not take: its reason, not a bare "Failed to add rate".
    await page.goto('/workspace/settings/rates');
    const amount = page.getByRole('spinbutton', { name: 'Hourly rate' });
    await amount.fill('12');
    await page.getByRole('button', { name: /effective from/ }).click();
    const year = page.getByPlaceholder('YYYY');
    await page.getByPlaceholder('DD').fill('01');
    await page.getByPlaceholder('MM').fill('01');
    await year.fill('1120');
    await year.press('Enter');
    await page.getByRole('button', { name: 'Add', exact: true }).click();
    await toast(page, 'Failed to add rate');
    await toast(page, 'effectiveFrom must lie between 1970-01-01 and 2199-12-31.');
  });

  it('bad input is explained beside its field and kept until corrected or Escape', async () => {
    const s = await signedIn(browser());
    const { page } = s;
    await seedEntry(s, { description: 'Review', startTime: s.today(9, 0), endTime: s.today(10, 0) });
    await page.goto('/');
    const entry = row(page, 'Review');
    const end = entry.getByRole('textbox', { name: 'End time' });
    await end.fill('0830');
    await end.press('Enter');
    expect(await description(page, end)).toBe('End must be after start');
    expect(await end.inputValue()).toBe('0830');
    await end.press('Escape');
    expect(await end.inputValue()).toBe('10:00');
    expect(await end.getAttribute('aria-invalid')).toBeNull();
    expect(await entry.getByRole('alert').count()).toBe(0);

    const duration = entry.getByRole('textbox', { name: 'Duration' });
    for (const [typed, why] of [
      ['0', 'Duration must be more than zero'],
      ['abc', 'Enter a duration such as 1:30, 45m or 1h 30m'],
    ]) {
      await duration.fill(typed!);
      await duration.press('Enter');
      expect(await description(page, duration)).toBe(why);
      expect(await duration.inputValue()).toBe(typed);
    }
    // Corrected: taken and saved, the reason gone.
    await duration.fill('1:30');
    await duration.press('Enter');
    await entry.getByRole('textbox', { name: 'End time' }).and(page.locator('[value="10:30"]')).waitFor();
    await expect.poll(async () => (await duration.getAttribute('aria-invalid')) ?? 'valid').toBe('valid');
    const list = await json<{ entries: { endTime: string }[] }>(s.api.get('/api/time-entries'));
    expect(list.entries[0]!.endTime).toBe(s.today(10, 30));

    await page.goto('/settings/goals');
    const daily = page.getByRole('spinbutton', { name: 'Daily goal' });
    await daily.fill('-3');
    await daily.press('Enter');
    expect(await description(page, daily)).toBe('Enter hours above zero');
    expect(await daily.inputValue()).toBe('-3');
    await daily.press('Escape');
    expect(await daily.inputValue()).toBe('');

    await page.goto('/workspace/settings/rates');
    const amount = page.getByRole('spinbutton', { name: 'Hourly rate' });
    await amount.fill('-5');
    await page.getByRole('button', { name: 'Add', exact: true }).click();
    expect(await description(page, amount)).toBe('A rate cannot be negative');
    expect(await amount.inputValue()).toBe('-5');
    await amount.fill('5');
    await page.getByRole('alert').filter({ hasText: 'A rate cannot be negative' }).waitFor({ state: 'detached' });
    const goals = await json<unknown[]>(s.api.get('/api/goals'));
    expect(goals).toEqual([]);
  });

  it('sign-in offers only configured providers and a provider failure ends on a readable page', async () => {
    const baseURL = inject('baseURL');
    const context = await browser().newContext({ baseURL, viewport: { width: 1280, height: 860 } });
    const page = await context.newPage();
    const providers = await context.request.get('/api/auth/providers');
    expect(providers.status()).toBe(200);
    expect(await providers.json()).toEqual({ providers: [] });
    await page.goto('/login');
    await page.getByRole('heading', { name: 'Welcome back' }).waitFor();
    await page.getByRole('button', { name: 'Sign in', exact: true }).waitFor();
    expect(await page.getByRole('button', { name: 'GitHub' }).count()).toBe(0);
    expect(await page.getByRole('button', { name: 'Google' }).count()).toBe(0);

    // An old bookmark of a provider's entry point: back on the sign-in page, told why.
    await page.goto('/api/auth/google');
    await page.waitForURL('**/login?error=not_configured&provider=google');
    await page
      .getByRole('alert')
      .getByText('Signing in with Google is not set up on this server. Please sign in with your email and password.')
      .waitFor();
    expect(await page.getByText('statusCode').count()).toBe(0);
    await context.close();
  });
});
