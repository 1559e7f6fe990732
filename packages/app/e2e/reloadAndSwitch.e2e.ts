// Pages keep what they need across a reload, a bookmark, a sign-in and a workspace switch made
// anywhere: dialogs load what they list, a team page stays, a workspace's filters do not follow
// into the next one, sign-in returns to the page asked for, and flags follow an admin's change.
import { describe, expect, inject, it } from 'vitest';
import { execFileSync } from 'node:child_process';
import { resolve } from 'node:path';
import type { Page } from 'playwright-core';
import { openSession, sharedBrowser, uniqueEmail } from './browser';
import { json, signedIn } from './journey';

const serverBinary =
  process.env.CHRONAVEL_SERVER ?? resolve(import.meta.dirname, '../../../build/server/chronavel-server');

const browser = sharedBrowser();

const path = (page: Page) => new URL(page.url()).pathname;

async function switchTo(page: Page, name: string) {
  await page.getByRole('button', { name: /^Workspace: / }).click();
  await page.getByRole('menuitemcheckbox', { name }).click();
  await page.getByRole('button', { name: `Workspace: ${name}` }).waitFor();
}

describe('reloads, bookmarks and switches', () => {
  it('keeps each page whole after a reload or from a bookmark', async () => {
    const { page, api } = await signedIn(browser());
    await json(api.post('/api/projects', { name: 'Launch' }));
    await json(api.post('/api/workspaces', { name: 'Crew', slug: `crew-${Date.now()}` }));

    // The calendar opened straight away (a reload): its plan dialog offers the projects.
    await page.goto('/calendar');
    await page.getByRole('button', { name: 'Plan', exact: true }).click();
    const dialog = page.getByRole('dialog', { name: 'Plan a time block' });
    await dialog.getByRole('combobox').filter({ hasText: 'Select a project' }).click();
    await page.getByRole('option', { name: 'Launch', exact: true }).waitFor();
    await page.keyboard.press('Escape');
    await page.getByRole('option', { name: 'Launch', exact: true }).waitFor({ state: 'detached' });
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });

    // A team page reloaded or bookmarked stays.
    await switchTo(page, 'Crew');
    await page.goto('/workspace/team');
    await page.getByRole('heading', { name: 'Team', level: 1 }).waitFor();
    await page.waitForTimeout(500);
    expect(path(page)).toBe('/workspace/team');
  });

  it('forgets a workspace filter on a switch made on another page', async () => {
    const { page, api } = await signedIn(browser());
    await json(api.post('/api/workspaces', { name: 'Crew', slug: `crew-${Date.now()}` }));
    await page.goto('/');
    await switchTo(page, 'Crew');

    // A member chosen in the team's reports does not follow into the personal workspace when the
    // switch is made on another page.
    await page.goto('/reports');
    await page.getByRole('combobox', { name: 'Member' }).click();
    await page.getByRole('option', { name: 'Tess Timer' }).click();
    await page.getByRole('combobox', { name: 'Member' }).filter({ hasText: 'Tess Timer' }).waitFor();
    await page.getByRole('link', { name: 'Timer' }).first().click();
    await page.waitForURL((url) => url.pathname === '/');
    await switchTo(page, 'Tess Timer');
    const asked = page.waitForRequest((r) => r.url().includes('/api/reports/detailed'));
    await page.getByRole('link', { name: 'Reports' }).first().click();
    const report = await asked;
    expect(new URL(report.url()).searchParams.get('memberId')).toBeNull();
    const answer = await report.response();
    expect(answer?.status()).toBe(200);
  });

  it('signs in back onto the page a signed-out person asked for', async () => {
    const { context, page } = await openSession(browser());
    const email = uniqueEmail('back');
    await context.request.post('/api/auth/register', {
      data: { email, password: 'long-enough-1', name: 'Bea Back' },
      headers: { Origin: new URL(inject('baseURL')).origin },
    });
    await context.clearCookies();
    await page.goto('/reports?from=2026-11-01');
    await page.waitForURL((url) => url.pathname === '/login');
    expect(new URL(page.url()).searchParams.get('redirect')).toBe('/reports?from=2026-11-01');
    await page.getByLabel('Email', { exact: true }).fill(email);
    await page.getByLabel('Password', { exact: true }).fill('long-enough-1');
    await page.getByRole('button', { name: 'Sign in', exact: true }).click();
    await page.waitForURL((url) => url.pathname === '/reports');
  });

  it('shows a flag an admin turns on at once to the admin, and to others when they come back to the window', async () => {
    const origin = new URL(inject('baseURL')).origin;
    const open = async (name: string) => {
      const session = await openSession(browser());
      const email = uniqueEmail('flags');
      const registered = await session.context.request.post('/api/auth/register', {
        data: { email, password: 'long-enough-1', name },
        headers: { Origin: origin },
      });
      expect(registered.status()).toBe(200);
      return { page: session.page, email };
    };
    const admin = await open('Flo Flags');
    execFileSync(serverBinary, ['--data-dir', inject('dataDir'), 'user', 'set-admin', admin.email]);
    const other = await open('Otto Other');
    for (const { page } of [admin, other]) {
      await page.goto('/');
      await page.getByRole('button', { name: 'Accept all' }).click();
      await page.getByRole('button', { name: 'Start timer', exact: true }).waitFor();
      expect(await page.getByRole('button', { name: 'Report Bug' }).count()).toBe(0);
    }

    await admin.page.goto('/admin');
    const row = admin.page
      .getByRole('list', { name: 'Feature flags' })
      .getByRole('listitem')
      .filter({ hasText: 'bug-report' });
    await row.getByText('Off', { exact: true }).waitFor();
    await admin.page.getByRole('button', { name: 'Actions for bug-report' }).click();
    await admin.page.getByRole('menuitem', { name: 'Enable' }).click();
    await row.getByText('On', { exact: true }).waitFor();
    await admin.page.getByRole('button', { name: 'Report Bug' }).waitFor();

    await other.page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await other.page.getByRole('button', { name: 'Report Bug' }).waitFor();

    // Back off, so the other journeys see the flag as they left it.
    await admin.page.getByRole('button', { name: 'Actions for bug-report' }).click();
    await admin.page.getByRole('menuitem', { name: 'Disable' }).click();
    await row.getByText('Off', { exact: true }).waitFor();
  });
});
