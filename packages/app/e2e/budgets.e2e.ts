// A project's budget as its owner sees it: set in the settings, the bar in the list and the
// overview, and the bell that tells when a threshold is crossed.
import { describe, expect, it } from 'vitest';
import { sharedBrowser, shootLightAndDark } from './browser';
import { json, seedEntry, signedIn, toast } from './journey';

const browser = sharedBrowser();
const shoot = (page: Parameters<typeof shootLightAndDark>[0], name: string) =>
  shootLightAndDark(page, process.env.BUDGET_SCREENSHOTS, name);

describe('budgets', () => {
  it('sets an hours budget, fills it and hears about each threshold once', async () => {
    const s = await signedIn(browser());
    const { page } = s;
    const project = await json<{ id: string }>(s.api.post('/api/projects', { name: 'Acme Website' }));

    await page.goto(`/projects/${project.id}/settings`);
    await page.getByRole('button', { name: 'Notifications, 0 unread' }).waitFor();
    const budget = page.getByRole('group', { name: 'Budget' });
    await budget.getByRole('combobox', { name: 'Budget' }).click();
    await page.getByRole('option', { name: 'Hours' }).click();
    await page.getByRole('button', { name: 'Save changes' }).click();
    await page.getByText('Enter the budget in hours, above 0.').waitFor();
    await budget.getByLabel('Budget hours').fill('2');
    await page.getByRole('button', { name: 'Save changes' }).click();
    await toast(page, 'Project updated');
    const stored = await json<{ budget: unknown }>(s.api.get(`/api/projects/${project.id}`));
    expect(stored.budget).toEqual({
      kind: 'hours',
      amount: 7200,
      period: 'total',
      alertAt: [50, 80, 100],
      hardLimit: false,
    });

    await seedEntry(s, { projectId: project.id, startTime: s.today(8, 0), endTime: s.today(9, 0) });
    await page.goto(`/projects/${project.id}`);
    const bar = page.getByRole('region', { name: 'Budget' });
    await bar.getByText('1h of 2h').waitFor();
    await bar.getByText('1h left').waitFor();
    const bell = page.getByRole('button', { name: 'Notifications, 1 unread' });
    await bell.click();
    await page.getByText('Acme Website has used 50% of its 2h budget').waitFor();

    await seedEntry(s, { projectId: project.id, startTime: s.today(9, 0), endTime: s.today(9, 42) });
    await page.goto('/projects');
    const list = page.getByRole('list', { name: 'Projects' });
    await list.getByText('1h 42m of 2h').waitFor();
    await list.getByText('Nearly used').waitFor();
    expect(await list.getByRole('progressbar', { name: 'Budget used' }).getAttribute('aria-valuenow')).toBe('85');
    await page.getByRole('button', { name: 'Notifications, 2 unread' }).click();
    await page.getByText('Acme Website has used 80% of its 2h budget').waitFor();
    await shoot(page, 'budget-list-bell');
    await page.getByRole('button', { name: 'Mark all read' }).click();
    await page.getByRole('button', { name: 'Notifications, 0 unread' }).waitFor();

    await seedEntry(s, { projectId: project.id, startTime: s.today(10, 0), endTime: s.today(10, 30) });
    await page.goto(`/projects/${project.id}`);
    await bar.getByText('Used up').waitFor();
    await bar.getByText('12m over').waitFor();
    await page.getByRole('button', { name: 'Notifications, 1 unread' }).click();
    await page.getByRole('link', { name: /Acme Website has used 100% of its 2h budget/ }).click();
    await page.getByRole('button', { name: 'Notifications, 0 unread' }).waitFor();
    await shoot(page, 'budget-overview');
  });
});
