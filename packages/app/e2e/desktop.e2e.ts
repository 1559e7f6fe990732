// The built pages in desktop mode: a stand-in for the shell's bridge is injected before any page
// script (as the shell does) and its store files live here in the test, so they survive reloads.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { launchBrowser, openSession, uniqueEmail } from './browser';

let browser: Browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(() => browser?.close());

function fakeShell() {
  const files = new Map<string, Map<string, unknown>>();
  const rids = new Map<number, string>();
  const invoke = (command: string, args: Record<string, unknown>): unknown => {
    const store = () => files.get(rids.get(args.rid as number)!)!;
    switch (command) {
      case 'store.load': {
        const path = args.path as string;
        if (!files.has(path)) files.set(path, new Map());
        const rid = [...rids].find(([, p]) => p === path)?.[0] ?? rids.size + 1;
        rids.set(rid, path);
        return rid;
      }
      case 'store.get':
        return { exists: store().has(args.key as string), value: store().get(args.key as string) ?? null };
      case 'store.set':
        store().set(args.key as string, args.value);
        return null;
      case 'store.delete':
        return store().delete(args.key as string);
      default:
        throw new Error(`Command ${command} not found`);
    }
  };
  return { files, invoke };
}

async function desktopPage(shell: ReturnType<typeof fakeShell>): Promise<Page> {
  const { context, page } = await openSession(browser);
  await context.exposeFunction('__testShellInvoke', (command: string, args: Record<string, unknown>) =>
    JSON.stringify(shell.invoke(command, args) ?? null),
  );
  await context.addInitScript(() => {
    const w = window as unknown as Record<string, unknown> & {
      __testShellInvoke(c: string, a: unknown): Promise<string>;
    };
    w.__CHRONAVEL__ = {
      config: { apiBase: '', clarityId: '' },
      app: { name: 'Chronavel', version: '0.1.7', identifier: 'test' },
      os: { platform: 'linux', family: 'unix', arch: 'x86_64', version: '12', locale: 'en-US' },
      windowLabel: 'main',
      invoke: (command: string, args?: unknown) =>
        w.__testShellInvoke(command, args ?? {}).then((answer) => JSON.parse(answer) as unknown),
      __dispatch() {},
    };
  });
  return page;
}

describe('desktop mode', () => {
  it('signs in with the token kept in auth.json and sent as a bearer token', async () => {
    const shell = fakeShell();
    const page = await desktopPage(shell);
    const email = uniqueEmail('desktop');

    await page.goto('/login');
    await page.getByRole('heading', { name: 'Welcome back' }).waitFor();
    // The providers' sign-in cannot hand a token to the shell, so it is not offered there.
    expect(await page.getByRole('button', { name: 'GitHub' }).count()).toBe(0);

    await page.getByRole('link', { name: 'Create one' }).click();
    await page.getByLabel('Name', { exact: true }).fill('Desk Top');
    await page.getByLabel('Email', { exact: true }).fill(email);
    await page.getByLabel('Password', { exact: true }).fill('desktop-password');
    await page.getByLabel('Confirm password', { exact: true }).fill('desktop-password');
    await page.getByRole('button', { name: 'Create account' }).click();
    await page.getByRole('button', { name: /^Account menu of Desk/ }).waitFor();
    const token = shell.files.get('auth.json')?.get('token');
    expect(typeof token).toBe('string');

    // Without any cookie, the stored token alone keeps the person signed in.
    await page.context().clearCookies();
    const me = page.waitForRequest((r) => r.url().endsWith('/api/auth/me'));
    await page.reload();
    expect((await me).headers().authorization).toBe(`Bearer ${token}`);
    await page.getByRole('button', { name: /^Account menu of Desk/ }).waitFor();

    await page.getByRole('button', { name: /^Account menu/ }).click();
    await page.getByRole('menuitem', { name: 'Logout' }).click();
    await page.waitForURL('**/login');
    expect(shell.files.get('auth.json')!.has('token')).toBe(false);

    await page.context().clearCookies();
    await page.goto('/settings');
    // Signed out, the page asked for is where signing in will lead back to.
    await page.waitForURL((u) => u.pathname === '/login' && u.searchParams.get('redirect') === '/settings');
  });
});
