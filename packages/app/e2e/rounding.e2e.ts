// Billing-grade time, end to end: a project with a 15-minute "up" rule, three entries of seven
// minutes, and the same figures on the reports page, in the settings and in the printed PDF.
import { describe, expect, it } from 'vitest';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import type { Page } from 'playwright-core';
import { sharedBrowser } from './browser';
import { json, seedEntry, signedIn } from './journey';

const browser = sharedBrowser();

const card = (page: Page, label: string) =>
  page.getByText(label, { exact: true }).locator('xpath=ancestor::div[contains(@class,"rounded-lg")][1]');

describe('rounding', () => {
  it('bills 3 × 7 minutes as 45 minutes everywhere and names the 21 minutes tracked', async () => {
    const s = await signedIn(browser());
    const { page, api } = s;
    const project = await json<{ id: string }>(api.post('/api/projects', { name: 'Acme Website', color: '#2563eb' }));

    // The rule is chosen on the project's settings page.
    await page.goto(`/projects/${project.id}/settings`);
    await page.getByRole('combobox', { name: 'Rounding', exact: true }).click();
    await page.getByRole('option', { name: 'Round up' }).click();
    await page.getByRole('combobox', { name: 'Rounding step' }).click();
    await page.getByRole('option', { name: '15 min', exact: true }).click();
    await page.getByRole('button', { name: 'Save changes' }).click();
    await expect
      .poll(async () => (await json<{ rounding: unknown }>(api.get(`/api/projects/${project.id}`))).rounding)
      .toEqual({ mode: 'up', minutes: 15 });

    for (const [h, m] of [
      [9, 0],
      [10, 0],
      [11, 0],
    ] as const)
      await seedEntry(s, {
        description: `Call ${h}`,
        projectId: project.id,
        billable: true,
        startTime: s.today(h, m),
        endTime: s.today(h, m + 7),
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

    // Switched off, the figures are the tracked ones.
    await rounded.click();
    await expect.poll(() => total.textContent()).toContain('21m');
    await expect.poll(() => total.textContent()).not.toContain('tracked');
    await page.getByRole('switch', { name: 'Rounded' }).click();
    await expect.poll(() => total.textContent()).toContain('45m');

    // The PDF prints the same figures and names the rule.
    await page.goto('/reports/export');
    await page.getByRole('heading', { name: 'Export time entries' }).waitFor();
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
