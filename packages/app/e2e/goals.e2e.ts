// Goals and streaks as a person meets them: a daily goal set on the settings page shows its
// progress on the home page and on the dashboard, and a streak is celebrated once.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { sharedBrowser, shootLightAndDark } from './browser';
import { json, seedEntry, signedIn, toast } from './journey';

const browser = sharedBrowser();

// Screenshots for looking at the pages, light and dark, when a folder is given.
const shoot = (page: Page, name: string) => shootLightAndDark(page, process.env.GOALS_SCREENSHOTS, name);

const DAY_MS = 86_400_000;

describe('goals and streaks', () => {
  it('a daily goal of 7.5 hours is saved and its progress shown at home and on the dashboard', async () => {
    const s = await signedIn(browser());
    const { page } = s;
    await seedEntry(s, { description: 'Morning', startTime: s.today(8, 0), endTime: s.today(9, 30) });

    await page.goto('/settings/goals');
    await page.getByRole('heading', { name: 'Hour targets' }).waitFor();
    const daily = page.getByLabel('Daily goal', { exact: true });
    await daily.fill('7.5');
    await daily.press('Enter');
    await toast(page, 'Daily goal saved');
    const goals = await json<{ type: string; targetSeconds: number; billable: unknown }[]>(s.api.get('/api/goals'));
    expect(goals).toEqual([expect.objectContaining({ type: 'daily', targetSeconds: 27000, billable: null })]);
    // Nothing above zero saves nothing.
    const weekly = page.getByLabel('Weekly goal', { exact: true });
    await weekly.fill('0');
    await weekly.blur();
    await page.getByLabel('Daily billable', { exact: true }).fill('2');
    await page.getByLabel('Daily billable', { exact: true }).blur();
    await toast(page, 'Billable goal saved');
    expect((await json<unknown[]>(s.api.get('/api/goals'))).length).toBe(2);
    await page.getByRole('button', { name: 'Add scoped goal' }).click();
    await page.getByRole('button', { name: 'Add', exact: true }).waitFor();
    expect(await page.getByRole('button', { name: 'Add', exact: true }).isDisabled()).toBe(true);
    await shoot(page, 'goal-settings');
    await page.getByRole('button', { name: 'Cancel' }).click();

    await page.goto('/');
    const today = page.getByRole('group', { name: 'Today goal', exact: true });
    await today.getByText('1h 30m / 7h 30m', { exact: true }).waitFor();
    expect(await today.getByRole('progressbar').getAttribute('aria-valuenow')).toBe('20');
    await page.getByRole('group', { name: 'Billable today goal' }).waitFor();

    await page.goto('/dashboard');
    await page.getByRole('heading', { name: 'Dashboard' }).waitFor();
    await page.getByText('20% of 7h 30m goal', { exact: true }).waitFor();
    await page.getByText('1 day', { exact: true }).waitFor();
    await page.getByText('New personal best!', { exact: true }).waitFor();
    await page.getByRole('region', { name: 'Top projects this month' }).getByText('No project').waitFor();
    await shoot(page, 'dashboard');
  });

  it('a seven-day streak is celebrated once, and not again after it was dismissed', async () => {
    const s = await signedIn(browser());
    const { page } = s;
    for (let d = 0; d < 7; d++) {
      const start = new Date(Date.parse(s.today(9, 0)) - d * DAY_MS).toISOString();
      const end = new Date(Date.parse(s.today(10, 0)) - d * DAY_MS).toISOString();
      await seedEntry(s, { description: `Day ${d}`, startTime: start, endTime: end });
    }
    expect(await json(s.api.get('/api/streak/current'))).toEqual({
      streak: 7,
      longestStreak: 7,
      isNewPersonalBest: true,
    });
    await page.goto('/');
    const banner = page.getByRole('status', { name: 'New personal best: 7-day streak!' });
    await banner.waitFor();
    await banner.getByText("You've never tracked this many days in a row before.").waitFor();
    await banner.getByRole('button', { name: 'Dismiss celebration' }).click();
    await banner.waitFor({ state: 'detached' });
    expect(await page.evaluate(() => localStorage.getItem('streak-celebration-dismissed-pb-7'))).toBe('true');

    await page.reload();
    await page.getByRole('group', { name: 'Entry: Day 0' }).waitFor();
    expect(await page.getByRole('status', { name: 'New personal best: 7-day streak!' }).count()).toBe(0);
  });
});
