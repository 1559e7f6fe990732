import { describe, expect, inject, it } from 'vitest';
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import type { Page } from 'playwright-core';
import { openSession, sharedBrowser, type Session } from './browser';

const appDir = resolve(import.meta.dirname, '..');
const serverBinary = process.env.CHRONAVEL_SERVER ?? resolve(appDir, '../../build/server/chronavel-server');

const browser = sharedBrowser();

const banner = (page: Page) => page.getByRole('region', { name: 'We use cookies' });

/** A second service of our own whose pages carry an analytics project id. */
async function serviceWithAnalytics(clarityId: string): Promise<{ url: string; stop: () => Promise<void> }> {
  const dataDir = mkdtempSync(join(tmpdir(), 'chronavel-e2e-analytics-'));
  const child: ChildProcess = spawn(
    serverBinary,
    ['--listen', '127.0.0.1:0', '--data-dir', dataDir, '--static-dir', join(appDir, 'dist'), '--clarity-id', clarityId],
    { stdio: ['ignore', 'pipe', 'pipe'] },
  );
  const url = await new Promise<string>((done, fail) => {
    let output = '';
    child.stdout!.on('data', (chunk: Buffer) => {
      output += chunk.toString();
      const match = /listening on (http:\/\/127\.0\.0\.1:\d+)/.exec(output);
      if (match) done(match[1]!);
    });
    child.once('exit', (code) => fail(new Error(`service ended (${code}): ${output}`)));
  });
  child.stdout!.resume();
  child.stderr!.resume();
  return {
    url,
    stop: async () => {
      const exited = new Promise((done) => child.once('exit', done));
      child.kill('SIGTERM');
      await exited;
      rmSync(dataDir, { recursive: true, force: true });
    },
  };
}

describe('cookie consent', () => {
  it('asks on the first visit; "Decline all" answers for a year and nothing leaves the service', async () => {
    const session: Session = await openSession(browser());
    const { page, context } = session;
    await page.goto('/login');
    await banner(page).getByRole('heading', { name: 'We use cookies' }).waitFor();
    await page.getByText('We use cookies and similar technologies', { exact: false }).waitFor();

    // "Manage cookies" opens the dialog; the necessary switch cannot be moved.
    await banner(page).getByRole('button', { name: 'Manage cookies' }).click();
    const dialog = page.getByRole('dialog', { name: 'We use cookies' });
    expect(await dialog.getByRole('switch', { name: /Preferences/ }).isDisabled()).toBe(true);
    await dialog.getByRole('switch', { name: /Analytics/ }).click();
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'hidden' });
    // Closing without a button leaves the question open, with what the switch wrote.
    await banner(page).waitFor();
    const cookie = async (name: string) => (await context.cookies()).find((c) => c.name === name);
    expect((await cookie('chronavel-app-analytics'))?.value).toBe('true');

    await banner(page).getByRole('button', { name: 'Decline all' }).click();
    await banner(page).waitFor({ state: 'detached' });
    const answered = await cookie('chronavel-app-isConsentGiven');
    expect(answered?.value).toBe('true');
    const days = (answered!.expires - Date.now() / 1000) / 86400;
    expect(days).toBeGreaterThan(364);
    expect(days).toBeLessThanOrEqual(365.01);
    expect((await cookie('chronavel-app-analytics'))?.value).toBe('false');

    await page.reload();
    await page.getByRole('heading', { name: 'Welcome back' }).waitFor();
    expect(await banner(page).count()).toBe(0);
    const origin = new URL(inject('baseURL')).origin;
    expect(session.requested.filter((url) => !url.startsWith(origin))).toEqual([]);
    await context.close();
  });

  it('with a project id the script is loaded once and told the choice, as consent signals only', async () => {
    const service = await serviceWithAnalytics('proj42');
    try {
      const context = await browser().newContext({ baseURL: service.url });
      context.setDefaultTimeout(10_000);
      const scriptRequests: string[] = [];
      const foreign: string[] = [];
      context.on('request', (r) => {
        if (!r.url().startsWith(service.url)) foreign.push(r.url());
      });
      // A stand-in for the analytics script: it takes over the queue and records every call.
      await context.route('https://www.clarity.ms/**', (route) => {
        scriptRequests.push(route.request().url());
        return route.fulfill({
          contentType: 'text/javascript',
          body: `(function () {
            var queued = (window.clarity && window.clarity.q) || [];
            window.recordedCalls = [];
            window.clarity = function () { window.recordedCalls.push(Array.prototype.slice.call(arguments)); };
            queued.forEach(function (args) { window.clarity.apply(null, args); });
          })();`,
        });
      });
      const page = await context.newPage();
      await page.goto('/login');
      await banner(page).waitFor();
      await page.waitForFunction(() =>
        Array.isArray((window as unknown as { recordedCalls?: unknown[] }).recordedCalls),
      );
      await banner(page).getByRole('button', { name: 'Accept all' }).click();
      await banner(page).waitFor({ state: 'detached' });
      await page.getByRole('link', { name: 'Create one' }).click();
      await page.getByRole('heading', { name: 'Create your account' }).waitFor();
      const calls = await page.evaluate(() => (window as unknown as { recordedCalls: unknown[] }).recordedCalls);
      const denied = ['consentv2', { ad_Storage: 'denied', analytics_Storage: 'denied' }];
      const granted = ['consentv2', { ad_Storage: 'granted', analytics_Storage: 'granted' }];
      // At start both are denied; "Accept all" grants both at once.
      expect(calls).toEqual([denied, granted]);
      expect(scriptRequests).toEqual(['https://www.clarity.ms/tag/proj42']);
      expect(foreign).toEqual(['https://www.clarity.ms/tag/proj42']);
      await context.close();
    } finally {
      await service.stop();
    }
  });
});
