// Billing-grade time, end to end: a client, a project for it with a 15-minute "up" rule and a
// 10-hour budget, three entries of seven minutes, and the same figures on the reports page, in
// the budget bar and in the printed PDF.
import { describe, expect, it } from 'vitest';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import type { Page } from 'playwright-core';
import { sharedBrowser } from './browser';
import { json, seedEntry, signedIn, toast } from './journey';

const browser = sharedBrowser();

const card = (page: Page, label: string) =>
  page.getByText(label, { exact: true }).locator('xpath=ancestor::div[contains(@class,"rounded-lg")][1]');

describe('rounding', () => {
  it('bills 3 × 7 minutes as 45 minutes everywhere and names the 21 minutes tracked', async () => {
    const s = await signedIn(browser());
    const { page, api } = s;

    // A client, and a project for it from the project dialog's client picker.
    await page.goto('/clients');
    await page.getByRole('button', { name: 'New client' }).click();
    const clientDialog = page.getByRole('dialog', { name: 'New client' });
    await clientDialog.getByLabel('Name').fill('Acme Ltd');
    await clientDialog.getByRole('button', { name: 'Create client' }).click();
    await toast(page, 'Client created');
    await page.goto('/projects');
    await page.getByRole('button', { name: 'New project' }).click();
    const projectDialog = page.getByRole('dialog', { name: 'New project' });
    await projectDialog.getByLabel('Name').fill('Acme Website');
    await projectDialog.getByRole('button', { name: 'Client' }).click();
    await page.getByRole('option', { name: 'Acme Ltd' }).click();
    await projectDialog.getByRole('button', { name: 'Create project' }).click();
    await toast(page, 'Project created');
    const projects = await json<{ id: string; name: string; clientId: string | null }[]>(api.get('/api/projects'));
    const project = projects.find((p) => p.name === 'Acme Website')!;
    expect(project.clientId).toBeTruthy();

    // Its rule and its budget, chosen on its settings page.
    await page.goto(`/projects/${project.id}/settings`);
    await page.getByRole('combobox', { name: 'Rounding', exact: true }).click();
    await page.getByRole('option', { name: 'Round up' }).click();
    await page.getByRole('combobox', { name: 'Rounding step' }).click();
    await page.getByRole('option', { name: '15 min', exact: true }).click();
    const budget = page.getByRole('group', { name: 'Budget' });
    await budget.getByRole('combobox', { name: 'Budget' }).click();
    await page.getByRole('option', { name: 'Hours' }).click();
    await budget.getByLabel('Budget hours').fill('10');
    await page.getByRole('button', { name: 'Save changes' }).click();
    await toast(page, 'Project updated');
    const stored = await json<{ rounding: unknown; budget: { amount: number } }>(
      api.get(`/api/projects/${project.id}`),
    );
    expect(stored.rounding).toEqual({ mode: 'up', minutes: 15 });
    expect(stored.budget.amount).toBe(36_000);

    for (const h of [9, 10, 11])
      await seedEntry(s, {
        description: `Call ${h}`,
        projectId: project.id,
        billable: true,
        startTime: s.today(h, 0),
        endTime: s.today(h, 7),
      });

    // The entry list keeps the tracked time.
    const listed = await json<{ entries: { duration: number }[] }>(api.get('/api/time-entries'));
    expect(listed.entries.map((e) => e.duration)).toEqual([420, 420, 420]);

    await page.goto('/reports');
    await page.getByRole('button', { name: 'Date presets' }).click();
    await page.getByRole('menuitem', { name: 'Today' }).click();
    const total = card(page, 'Total hours');
    await expect.poll(() => total.textContent()).toContain('45m');
    await expect.poll(() => total.textContent()).toContain('21m tracked');
    const rounded = page.getByRole('switch', { name: 'Rounded up to 15 min per entry' });
    await rounded.waitFor();
    expect(await rounded.getAttribute('aria-checked')).toBe('true');
    // Switched off, the figures are the tracked ones; on again, rounded.
    await rounded.click();
    await expect.poll(() => total.textContent()).not.toContain('tracked');
    expect(await total.textContent()).toContain('21m');
    await page.getByRole('switch', { name: 'Rounded' }).click();
    await expect.poll(() => total.textContent()).toContain('21m tracked');

    // The budget spends the rounded time: 45 minutes of 10 hours.
    await page.goto('/projects');
    const list = page.getByRole('list', { name: 'Projects' });
    await list.getByText('45m of 10h').waitFor();
    expect(await list.getByRole('progressbar', { name: 'Budget used' }).getAttribute('aria-valuenow')).toBe('7.5');

    // The PDF prints the same figures and names the rule.
    await page.goto('/reports/export');
    await page.getByRole('heading', { name: 'Export time entries' }).waitFor();
    await page.getByRole('button', { name: 'Date presets' }).click();
    await page.getByRole('menuitem', { name: 'Today' }).click();
    await page.getByText('3 of 3 selected').waitFor();
    const download = page.waitForEvent('download');
    await page.getByRole('button', { name: 'PDF' }).click();
    const file = (await (await download).path())!;
    expect(readFileSync(file).subarray(0, 5).toString()).toBe('%PDF-');
    const text = execFileSync('pdftotext', ['-layout', file, '-']).toString();
    expect(text).toContain('Rounded up to 15 min per entry');
    expect(text).toContain('45m');
    expect(text).toContain('21m tracked');
    expect(text.match(/00:07:00\s+00:15:00/g)).toHaveLength(3);
    await page.context().close();
  });
});
