import { describe, expect, inject, it } from 'vitest';
import { execFileSync } from 'node:child_process';
import { resolve } from 'node:path';
import type { Page } from 'playwright-core';
import { sessionsOnServiceOnly, uniqueEmail } from './browser';

const serverBinary =
  process.env.CHRONAVEL_SERVER ?? resolve(import.meta.dirname, '../../../build/server/chronavel-server');

// No analytics id is configured for this service: nothing may leave it.
const fresh = sessionsOnServiceOnly();

/** Registers through the service and leaves the page signed in; answers the new user's id. */
async function registerVia(page: Page, name: string, email: string): Promise<string> {
  const answer = await page.request.post('/api/auth/register', {
    data: { email, password: 'long-enough-1', name },
    headers: { Origin: new URL(inject('baseURL')).origin },
  });
  expect(answer.status()).toBe(200);
  return ((await answer.json()) as { user: { id: string } }).user.id;
}

async function signIn(page: Page, email: string) {
  await page.goto('/login');
  await page.getByLabel('Email', { exact: true }).fill(email);
  await page.getByLabel('Password', { exact: true }).fill('long-enough-1');
  await page.getByRole('button', { name: 'Sign in', exact: true }).click();
  await page.waitForURL((url) => url.pathname === '/');
}

describe('administration and bug reports', () => {
  it('a non-administrator is refused by the service and sent away from /admin', async () => {
    const page = await fresh();
    await registerVia(page, 'Nora Normal', uniqueEmail('normal'));
    for (const [method, path] of [
      ['GET', '/api/admin/feature-flags'],
      ['GET', '/api/admin/bug-reports'],
      ['PUT', '/api/admin/feature-flags/any'],
    ] as const) {
      const answer = await page.request.fetch(path, {
        method,
        data: method === 'PUT' ? { enabled: true } : undefined,
        headers: { Origin: new URL(inject('baseURL')).origin },
      });
      expect(answer.status(), `${method} ${path}`).toBe(403);
    }
    await page.goto('/admin/bug-reports');
    await page.waitForURL((url) => url.pathname === '/');
    await page.getByRole('button', { name: 'Account menu of Nora Normal' }).click();
    await page.getByRole('menuitem', { name: 'Settings' }).waitFor();
    expect(await page.getByRole('menuitem', { name: 'Admin' }).count()).toBe(0);
  });

  it('an administrator turns "bug-report" on for one user, who reports a bug that the administrator reads', async () => {
    const admin = await fresh();
    const adminEmail = uniqueEmail('admin');
    await registerVia(admin, 'Ada Admin', adminEmail);
    execFileSync(serverBinary, ['--data-dir', inject('dataDir'), 'user', 'set-admin', adminEmail]);
    await admin.context().clearCookies();
    await signIn(admin, adminEmail);

    const reporter = await fresh();
    const reporterId = await registerVia(reporter, 'Rita Reporter', uniqueEmail('reporter'));

    await admin.getByRole('button', { name: 'Account menu of Ada Admin' }).click();
    await admin.getByRole('menuitem', { name: 'Admin' }).click();
    await admin.getByRole('heading', { name: 'Admin', level: 1 }).waitFor();
    const flags = admin.getByRole('list', { name: 'Feature flags' });
    const row = flags.getByRole('listitem').filter({ hasText: 'bug-report' });
    await row.getByText('Off', { exact: true }).waitFor();
    await admin.getByRole('button', { name: 'Actions for bug-report' }).click();
    await admin.getByRole('menuitem', { name: 'Configure' }).click();
    const configure = admin.getByRole('dialog', { name: 'Configure bug-report' });
    await configure.getByText('No overrides configured.').waitFor();
    await configure.getByRole('button', { name: 'Add', exact: true }).click();
    const add = admin.getByRole('dialog', { name: 'Add override' });
    await add.getByLabel('User ID').fill(reporterId);
    await add.getByRole('button', { name: 'Add', exact: true }).click();
    await admin.getByText('Override added', { exact: true }).waitFor();
    await configure.getByText(`User: ${reporterId}`).waitFor();
    await configure.getByRole('list', { name: 'Overrides' }).getByText('Enabled', { exact: true }).waitFor();
    await configure.getByRole('button', { name: 'Cancel' }).click();
    await row.getByText('1 override', { exact: true }).waitFor();
    // The flag itself stays off for everybody else.
    await row.getByText('Off', { exact: true }).waitFor();

    // The reporter: the entry needs analytics accepted as well as the flag.
    await reporter.goto('/');
    await reporter.getByRole('region', { name: 'We use cookies' }).waitFor();
    expect(await reporter.getByText('Report Bug').count()).toBe(0);
    await reporter.getByRole('button', { name: 'Accept all' }).click();
    await reporter.getByText('Report Bug').click();
    const dialog = reporter.getByRole('dialog', { name: 'Report a Bug' });
    expect(await dialog.getByLabel('Page').inputValue()).toBe(new URL('/', inject('baseURL')).toString());
    await dialog.getByRole('button', { name: 'Submit' }).click();
    await dialog.getByText('Description is required').waitFor();
    await dialog.getByLabel('Description').fill('The timer skipped a minute.\nTwice.');
    await dialog.getByRole('button', { name: 'Submit' }).click();
    await reporter.getByText('Bug report submitted', { exact: true }).waitFor();
    await dialog.waitFor({ state: 'hidden' });

    await admin.getByRole('link', { name: 'Bug Reports' }).click();
    const report = admin.getByRole('article', { name: 'Report by Rita Reporter' });
    await report.getByText('The timer skipped a minute.').waitFor();
    expect(await report.innerText()).toContain('The timer skipped a minute.\nTwice.');
    expect(await report.getByRole('link', { name: 'Session Recording' }).count()).toBe(0);
  });
});
