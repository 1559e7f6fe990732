import { describe, expect, inject, it } from 'vitest';
import type { Page } from 'playwright-core';
import { mailsTo, resetLinkFor, sessionsOnServiceOnly, uniqueEmail } from './browser';

const fresh = sessionsOnServiceOnly();

const path = (page: Page) => new URL(page.url()).pathname;
const shown = (page: Page, text: string) => page.getByText(text, { exact: true }).first().waitFor();

async function register(page: Page, name: string, email: string, password: string) {
  await page.goto('/register');
  await page.getByLabel('Name', { exact: true }).fill(name);
  await page.getByLabel('Email', { exact: true }).fill(email);
  await page.getByLabel('Password', { exact: true }).fill(password);
  await page.getByLabel('Confirm password', { exact: true }).fill(password);
  await page.getByRole('button', { name: 'Create account' }).click();
}

async function signIn(page: Page, email: string, password: string) {
  await page.getByLabel('Email', { exact: true }).fill(email);
  await page.getByLabel('Password', { exact: true }).fill(password);
  await page.getByRole('button', { name: 'Sign in', exact: true }).click();
}

async function signOut(page: Page) {
  await page.getByRole('button', { name: /^Account menu/ }).click();
  await page.getByRole('menuitem', { name: 'Logout' }).click();
  await page.waitForURL('**/login');
}

describe('signing up, out and in', () => {
  it('registers, signs out, is sent to sign in, and returns to the asked page after signing in', async () => {
    const page = await fresh();
    const email = uniqueEmail('ada');
    await register(page, 'Ada Lovelace', email, 'analytical-engine');
    await page.waitForURL((url) => url.pathname === '/');
    await page.getByRole('button', { name: /^Account menu of Ada/ }).waitFor();
    expect(await page.title()).toBe('Timer - Chronavel');

    await signOut(page);
    await page.goto('/');
    await page.waitForURL('**/login');
    await shown(page, 'Welcome back');

    await page.goto('/login?redirect=/settings');
    await signIn(page, email, 'analytical-engine');
    await page.waitForURL('**/settings');
    await page.getByRole('heading', { name: 'Personal information' }).waitFor();
    expect(await page.getByLabel('Email', { exact: true }).inputValue()).toBe(email);

    // Signed in, the sign-in pages and the printable report lead home; unknown paths say so.
    for (const publicPath of ['/login', '/register', '/reports/pdf']) {
      await page.goto(publicPath);
      await page.waitForURL((url) => url.pathname === '/');
    }
    await page.goto('/no-such-page');
    await page.getByRole('heading', { name: 'Page not found' }).waitFor();
    await page.getByRole('link', { name: 'Go home' }).click();
    await page.waitForURL((url) => url.pathname === '/');
  });

  it('shows each rule under its field and keeps a signed-out person on the form', async () => {
    const page = await fresh();
    await page.goto('/register');
    await page.getByLabel('Password', { exact: true }).fill('short');
    await page.getByLabel('Confirm password', { exact: true }).fill('shorter');
    await page.getByRole('button', { name: 'Create account' }).click();
    for (const message of [
      'Name is required',
      'Please enter a valid email',
      'Password must be at least 8 characters',
      'Passwords do not match',
    ])
      await shown(page, message);
    expect(path(page)).toBe('/register');
    // The focus moves to the first field that needs fixing.
    await page.waitForFunction(() => document.activeElement?.getAttribute('aria-invalid') === 'true');
    expect(await page.getByLabel('Name', { exact: true }).evaluate((el) => el === document.activeElement)).toBe(true);

    // Messages follow the typing once shown.
    await page.getByLabel('Name', { exact: true }).fill('Someone');
    await page.getByText('Name is required').waitFor({ state: 'detached' });
  });

  it('answers a wrong password with "Invalid credentials"', async () => {
    const page = await fresh();
    const email = uniqueEmail('grace');
    await register(page, 'Grace Hopper', email, 'compiler-first');
    await page.waitForURL((url) => url.pathname === '/');
    await signOut(page);

    await signIn(page, email, 'not-the-password');
    await shown(page, 'Invalid credentials');
    await shown(page, 'Please check your email and password.');
    expect(path(page)).toBe('/login');
    expect(await page.getByLabel('Email', { exact: true }).inputValue()).toBe(email);
  });

  it('offers the eye button by label, outside the tab order', async () => {
    const page = await fresh();
    await page.goto('/login');
    const field = page.getByLabel('Password', { exact: true });
    await field.fill('secret-value');
    expect(await field.getAttribute('type')).toBe('password');
    const eye = page.getByRole('button', { name: 'Show password' });
    expect(await eye.getAttribute('tabindex')).toBe('-1');
    await eye.click();
    expect(await field.getAttribute('type')).toBe('text');
    await page.getByRole('button', { name: 'Hide password' }).waitFor();
  });
});

describe('two people in one window', () => {
  it('after signing out and in as someone else, nothing of the first person is sent or shown', async () => {
    const page = await fresh();
    const first = uniqueEmail('first');
    await register(page, 'First Person', first, 'first-password');
    await page.waitForURL((url) => url.pathname === '/');
    await page.getByRole('button', { name: /^Workspace: / }).waitFor();
    // The first person's own project and running timer.
    const origin = new URL(inject('baseURL')).origin;
    const created = await page.request.post('/api/projects', {
      data: { name: 'First only' },
      headers: { Origin: origin },
    });
    expect(created.status()).toBeLessThan(300);
    await page.getByRole('combobox', { name: 'Description' }).fill('First task');
    await page.getByRole('button', { name: 'Start timer', exact: true }).click();
    await page.getByRole('button', { name: 'Stop timer' }).waitFor();
    const firstWorkspace = await page.evaluate(
      () => /(?:^|; )active-workspace-id=([^;]*)/.exec(document.cookie)?.[1] ?? null,
    );
    expect(firstWorkspace).toBeTruthy();

    await signOut(page);
    const sent: (string | null)[] = [];
    page.on('request', (r) => {
      if (new URL(r.url()).pathname.startsWith('/api/')) sent.push(r.headers()['x-workspace-id'] ?? null);
    });
    const failed: string[] = [];
    page.on('response', (r) => {
      if (r.status() === 403) failed.push(r.url());
    });
    await page.getByRole('link', { name: 'Create one' }).click();
    await page.waitForURL('**/register');
    await page.getByLabel('Name', { exact: true }).fill('Second Person');
    await page.getByLabel('Email', { exact: true }).fill(uniqueEmail('second'));
    await page.getByLabel('Password', { exact: true }).fill('second-password');
    await page.getByLabel('Confirm password', { exact: true }).fill('second-password');
    await page.getByRole('button', { name: 'Create account' }).click();
    await page.waitForURL((url) => url.pathname === '/');

    // A fresh timer bar: not the first person's running entry.
    await page.getByRole('button', { name: 'Start timer', exact: true }).waitFor();
    expect(await page.getByRole('combobox', { name: 'Description' }).inputValue()).toBe('');
    await page.getByRole('combobox', { name: 'Description' }).fill('Second task');
    await page.getByRole('button', { name: 'Start timer', exact: true }).click();
    await page.getByRole('button', { name: 'Stop timer' }).waitFor();
    expect(await page.getByText('Something went wrong').count()).toBe(0);
    await page.getByRole('button', { name: 'Project: No project' }).click();
    await page.getByRole('option', { name: 'No project' }).waitFor();
    expect(await page.getByRole('option', { name: 'First only' }).count()).toBe(0);
    await page.keyboard.press('Escape');

    expect(sent).not.toContain(firstWorkspace);
    expect(failed).toEqual([]);
  });
});

describe('resetting a password', () => {
  it('confirms in the same words for a known and an unknown address', async () => {
    const page = await fresh();
    const known = uniqueEmail('known');
    await register(page, 'Known Person', known, 'first-password');
    await page.waitForURL((url) => url.pathname === '/');
    await signOut(page);

    for (const email of [known, uniqueEmail('nobody')]) {
      await page.goto('/forgot-password');
      await page.getByLabel('Email', { exact: true }).fill(email);
      await page.getByRole('button', { name: 'Send reset link' }).click();
      await shown(page, 'Check your inbox');
      await shown(page, `If an account exists for ${email}, we've sent a password reset link.`);
    }
    await resetLinkFor(known);
  });

  it('sets a new password from the mailed link, which then signs in', async () => {
    const page = await fresh();
    const email = uniqueEmail('reset');
    await register(page, 'Reset Person', email, 'old-password');
    await page.waitForURL((url) => url.pathname === '/');
    await signOut(page);

    await page.goto('/forgot-password');
    await page.getByLabel('Email', { exact: true }).fill(email);
    await page.getByRole('button', { name: 'Send reset link' }).click();
    await shown(page, 'Check your inbox');
    const link = await resetLinkFor(email);
    expect(mailsTo(email)).toBeGreaterThan(0);

    await page.goto(link);
    await shown(page, 'Set new password');
    await page.getByLabel('New password', { exact: true }).fill('brand-new-password');
    await page.getByLabel('Confirm password', { exact: true }).fill('brand-new-password');
    await page.getByRole('button', { name: 'Set new password' }).click();
    await shown(page, 'Password updated');
    await page.getByRole('link', { name: 'Go to sign in' }).click();
    await page.waitForURL('**/login');

    await signIn(page, email, 'old-password');
    await shown(page, 'Invalid credentials');
    await signIn(page, email, 'brand-new-password');
    await page.waitForURL((url) => url.pathname === '/');
    await page.getByRole('button', { name: /^Account menu of Reset/ }).waitFor();
  });

  it('explains a link without a token and a token the service refuses', async () => {
    const page = await fresh();
    await page.goto('/reset-password');
    await shown(page, 'Invalid reset link');
    await shown(page, 'This link is missing a token. Please request a new password reset.');
    await page.getByRole('link', { name: 'Request new link' }).waitFor();

    await page.goto('/reset-password?token=not-a-real-token');
    await page.getByLabel('New password', { exact: true }).fill('whatever-password');
    await page.getByLabel('Confirm password', { exact: true }).fill('whatever-password');
    await page.getByRole('button', { name: 'Set new password' }).click();
    await shown(page, 'Failed to reset password');
  });
});

describe('profile', () => {
  it('edits the name and changes the password', async () => {
    const page = await fresh();
    const email = uniqueEmail('profile');
    await register(page, 'Profile Person', email, 'profile-password');
    await page.waitForURL((url) => url.pathname === '/');

    await page.goto('/settings');
    const name = page.getByLabel('Name', { exact: true });
    expect(await name.inputValue()).toBe('Profile Person');
    await name.fill('Renamed Person');
    await page.getByRole('button', { name: 'Save', exact: true }).click();
    await shown(page, 'Profile updated');

    await page.getByLabel('Current password', { exact: true }).fill('wrong-current');
    await page.getByLabel('New password', { exact: true }).fill('next-password');
    await page.getByLabel('Confirm new password', { exact: true }).fill('next-password');
    await page.getByRole('button', { name: 'Change password', exact: true }).click();
    await shown(page, 'Failed to change password');
    expect(await page.getByLabel('New password', { exact: true }).inputValue()).toBe('next-password');

    await page.getByLabel('Current password', { exact: true }).fill('profile-password');
    await page.getByRole('button', { name: 'Change password', exact: true }).click();
    await shown(page, 'Password changed');
    expect(await page.getByLabel('Current password', { exact: true }).inputValue()).toBe('');

    await page.reload();
    expect(await page.getByLabel('Name', { exact: true }).inputValue()).toBe('Renamed Person');

    // A new address needs the password.
    const moved = uniqueEmail('moved');
    await page.getByLabel('Email', { exact: true }).fill(moved);
    const confirm = page.getByLabel('Password (needed to change your email)', { exact: true });
    await page.getByRole('button', { name: 'Save', exact: true }).click();
    await page.getByText('Current password is required').waitFor();
    await confirm.fill('wrong-password');
    await page.getByRole('button', { name: 'Save', exact: true }).click();
    await shown(page, 'Failed to update profile');
    await confirm.fill('next-password');
    await page.getByRole('button', { name: 'Save', exact: true }).click();
    await shown(page, 'Profile updated');

    await signOut(page);
    await signIn(page, moved, 'next-password');
    await page.waitForURL((url) => url.pathname === '/');
    await page.getByRole('button', { name: /^Account menu of Renamed/ }).waitFor();
  });
});
