// Keyboard shortcuts and reminder settings in a browser, against the real service.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { sharedBrowser } from './browser';
import { seedEntry, signedIn as signedInAs, toast } from './journey';

const browser = sharedBrowser();

const signedIn = () => signedInAs(browser());

async function running(s: Awaited<ReturnType<typeof signedIn>>): Promise<{ description: string | null } | null> {
  const r = await s.api.get('/api/time-entries/current');
  expect(r.status()).toBe(200);
  const body = (await r.json()) as { id?: string; description: string | null } | null;
  return body && body.id ? body : null;
}

async function untilRunning(s: Awaited<ReturnType<typeof signedIn>>, wanted: boolean) {
  for (let i = 0; i < 50; i++) {
    if (((await running(s)) !== null) === wanted) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`timer never became ${wanted ? 'running' : 'idle'}`);
}

async function ready(page: Page) {
  await page.goto('/');
  await page.getByRole('heading', { name: 'Entries' }).waitFor();
  await page
    .getByText('No time entries yet')
    .or(page.getByRole('region', { name: 'Today' }))
    .first()
    .waitFor();
}

describe('keyboard shortcuts', () => {
  it('s starts and stops outside fields, types inside them; Ctrl+S does nothing', async () => {
    const s = await signedIn();
    const { page } = s;
    await ready(page);

    const description = page.getByRole('combobox', { name: 'Description' });
    await description.click();
    await page.keyboard.type('s');
    expect(await description.inputValue()).toBe('s');
    await description.fill('');
    await page.getByRole('heading', { name: 'Entries' }).click();
    await page.keyboard.press('Control+s');
    await new Promise((r) => setTimeout(r, 300));
    expect(await running(s)).toBeNull();

    await page.keyboard.press('s');
    await untilRunning(s, true);
    await page.getByRole('button', { name: 'Stop timer' }).waitFor();
    await page.keyboard.press('s');
    await untilRunning(s, false);
  });

  it('g sequences navigate; ? opens the help, Escape closes it, Edit Shortcuts opens the settings tab', async () => {
    const { page } = await signedIn();
    await ready(page);
    await page.keyboard.press('g');
    await page.keyboard.press('p');
    await page.waitForURL('**/projects');
    await page.keyboard.press('g');
    await page.keyboard.press('t');
    await page.waitForURL((url) => url.pathname === '/');

    await page.keyboard.press('Shift+?');
    const dialog = page.getByRole('dialog', { name: 'Keyboard shortcuts' });
    await dialog.waitFor();
    for (const heading of ['Timer', 'Navigation', 'General'])
      await dialog.getByRole('heading', { name: heading }).waitFor();
    // A browser has no system-wide keys and no floating widget.
    expect(await dialog.getByRole('heading', { name: 'System (global)' }).count()).toBe(0);
    expect(await dialog.getByText('Toggle floating widget').count()).toBe(0);
    await dialog.getByText('Go to Tags').waitFor();
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'hidden' });

    await page.getByRole('button', { name: 'Shortcuts' }).click();
    await dialog.getByRole('button', { name: 'Edit Shortcuts' }).click();
    await page.waitForURL('**/settings/shortcuts');
    await page.getByRole('heading', { name: 'App shortcuts' }).waitFor();
  });

  it('a recorded key starts the timer, survives a reload, and Reset to default puts "s" back', async () => {
    const s = await signedIn();
    const { page } = s;
    await page.goto('/settings/shortcuts');
    await page.getByRole('button', { name: 'Start / stop timer: S' }).click();
    const field = page.getByRole('textbox', { name: 'New key for Start / stop timer' });
    await field.waitFor();
    expect(await field.getAttribute('placeholder')).toBe('Press key...');
    await page.keyboard.press('Shift');
    await page.keyboard.press('x');
    await page.getByRole('button', { name: 'Start / stop timer: X' }).waitFor();
    const stored = await page.evaluate(() => localStorage.getItem('chronavel-shortcut-settings'));
    expect(JSON.parse(stored!)).toMatchObject({ 'start-stop': 'x', continue: 'c', 'global-start-stop': 'Shift+Alt+S' });

    await ready(page);
    await page.keyboard.press('s');
    await new Promise((r) => setTimeout(r, 300));
    expect(await running(s)).toBeNull();
    await page.keyboard.press('x');
    await untilRunning(s, true);

    await page.goto('/settings/shortcuts');
    await page.getByRole('button', { name: 'Reset Start / stop timer to default' }).click();
    await page.getByRole('button', { name: 'Start / stop timer: S' }).waitFor();
  });

  it('c continues the last entry with its fields, and says so when there is none', async () => {
    const s = await signedIn();
    const { page } = s;
    await ready(page);
    await page.keyboard.press('c');
    await toast(page, 'No entries to continue');
    expect(await running(s)).toBeNull();

    await seedEntry(s, { description: 'Write the report', startTime: s.today(9, 0), endTime: s.today(10, 0) });
    await page.goto('/projects');
    await page.getByRole('heading', { name: 'Projects' }).first().waitFor();
    await page.keyboard.press('c');
    await toast(page, 'Timer continued');
    await page.waitForURL((url) => url.pathname === '/');
    expect((await running(s))?.description).toBe('Write the report');
  });
});

describe('reminder settings', () => {
  it('turns on with the permission, clamps the threshold and keeps the settings across a reload', async () => {
    const s = await signedIn();
    const { page } = s;
    await page.context().grantPermissions(['notifications']);
    await ready(page);
    await page.getByRole('button', { name: 'Notifications', exact: true }).click();
    const dialog = page.getByRole('dialog', { name: 'Notification settings' });
    await dialog.getByText('Get reminders when idle or at end of workday').waitFor();
    const threshold = dialog.getByRole('spinbutton', { name: 'Idle reminder' });
    await dialog.getByRole('switch', { name: 'Enable notifications' }).click();
    await expect
      .poll(() => dialog.getByRole('switch', { name: 'Enable notifications' }).getAttribute('aria-checked'))
      .toBe('true');
    await threshold.fill('200');
    await threshold.press('Enter');
    await expect.poll(() => threshold.inputValue()).toBe('120');
    await threshold.fill('3');
    await threshold.press('Tab');
    await expect.poll(() => threshold.inputValue()).toBe('5');
    const endOfDay = dialog.getByLabel('End of workday');
    await endOfDay.fill('17:30');
    await expect
      .poll(async () =>
        JSON.parse((await page.evaluate(() => localStorage.getItem('chronavel-notification-settings')))!),
      )
      .toEqual({ enabled: true, idleThreshold: 5, endOfWorkday: '17:30' });

    await page.goto('/settings/notifications');
    await page.getByRole('heading', { name: 'Desktop notifications' }).waitFor();
    expect(await page.getByRole('spinbutton', { name: 'Idle alert after' }).inputValue()).toBe('5');
    expect(await page.getByLabel('End of workday').inputValue()).toBe('17:30');
    expect(await page.getByRole('switch', { name: 'Desktop notifications' }).getAttribute('aria-checked')).toBe('true');
  });
});
