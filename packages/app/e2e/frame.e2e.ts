import { describe, expect, inject, it } from 'vitest';
import { sharedBrowser, uniqueEmail } from './browser';

const browser = sharedBrowser();

describe('the application frame', () => {
  it('shows the sidebar groups, the settings tabs, titles, colour modes and the page-not-found page', async () => {
    const baseURL = inject('baseURL');
    const context = await browser().newContext({ baseURL, viewport: { width: 1280, height: 860 } });
    context.setDefaultTimeout(10_000);
    const registered = await context.request.post('/api/auth/register', {
      data: { email: uniqueEmail('frame'), password: 'frame-password', name: 'Fran Frame' },
      headers: { Origin: new URL(baseURL).origin },
    });
    expect(registered.status()).toBe(200);
    const page = await context.newPage();

    await page.goto('/settings/');
    const main = page.getByRole('navigation', { name: 'Main' });
    await main.getByRole('link', { name: 'Timer' }).waitFor();
    // A personal workspace has no "Team" entry.
    expect(await main.getByRole('link').allInnerTexts()).toEqual([
      'Timer',
      'Dashboard',
      'Reports',
      'Calendar',
      'Projects',
      'Clients',
      'Tags',
    ]);
    const sections = page.getByRole('navigation', { name: 'Sections' });
    expect(await sections.getByRole('link', { name: 'Profile' }).getAttribute('aria-current')).toBe('page');
    await page.getByRole('heading', { name: 'Profile', level: 2 }).waitFor();
    expect(await page.title()).toBe('Settings - Chronavel');

    // The colour-mode button walks light → dark → system → light.
    const modes: string[] = [];
    for (let i = 0; i < 4; i++) {
      const button = page.getByRole('button', { name: /^Colour mode: / });
      modes.push((await button.getAttribute('aria-label'))!.replace('Colour mode: ', ''));
      await button.click();
    }
    expect(modes.slice(1)).toEqual(
      { System: ['Light', 'Dark', 'System'], Light: ['Dark', 'System', 'Light'], Dark: ['System', 'Light', 'Dark'] }[
        modes[0]!
      ],
    );

    await page.getByRole('button', { name: 'Account menu of Fran Frame' }).click();
    await page.getByRole('menuitem', { name: 'Settings' }).waitFor();
    expect(await page.getByRole('menuitem', { name: 'Admin' }).count()).toBe(0);
    await page.keyboard.press('Escape');

    await page.goto('/no-such-page');
    await page.getByRole('heading', { name: 'Page not found' }).waitFor();
    expect(await page.title()).toBe('Page not found - Chronavel');
    await page.getByRole('link', { name: 'Go home' }).click();
    await page.getByRole('heading', { name: 'Entries' }).waitFor();
    expect(await page.title()).toBe('Timer - Chronavel');
    await context.close();
  });
});
