import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { createHash, randomBytes } from 'node:crypto';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Browser } from 'playwright-core';
import { answerCookieQuestion, launchBrowser, uniqueEmail } from './browser';
import { startOwnService, type OwnService } from './service';

/**
 * A GitHub stand-in on 127.0.0.1: a consent page, the token endpoint (checks the client and the
 * PKCE verifier) and the profile and address endpoints.
 */
function fakeGitHub(email: string) {
  const grants = new Map<string, { challenge: string; redirectUri: string }>();
  const tokens = new Set<string>();
  const server: Server = createServer((req, res) => {
    const url = new URL(req.url ?? '/', 'http://127.0.0.1');
    const send = (status: number, body: unknown, type = 'application/json') => {
      res.writeHead(status, { 'Content-Type': type });
      res.end(typeof body === 'string' ? body : JSON.stringify(body));
    };
    if (url.pathname === '/authorize') {
      const q = url.searchParams;
      if (q.get('client_id') !== 'e2e-client' || q.get('code_challenge_method') !== 'S256')
        return send(400, 'bad', 'text/plain');
      const code = randomBytes(12).toString('hex');
      grants.set(code, { challenge: q.get('code_challenge')!, redirectUri: q.get('redirect_uri')! });
      const back = `${q.get('redirect_uri')}?code=${code}&state=${encodeURIComponent(q.get('state')!)}`;
      return send(
        200,
        `<!doctype html><html lang="en"><title>Authorize</title><h1>Authorize Chronavel</h1>` +
          `<a role="button" href="${back}">Continue with GitHub</a></html>`,
        'text/html',
      );
    }
    if (url.pathname === '/token' && req.method === 'POST') {
      let body = '';
      req.on('data', (chunk: Buffer) => (body += chunk.toString()));
      req.on('end', () => {
        const f = new URLSearchParams(body);
        const grant = grants.get(f.get('code') ?? '');
        grants.delete(f.get('code') ?? '');
        const challenge = createHash('sha256')
          .update(f.get('code_verifier') ?? '')
          .digest('base64url');
        if (
          !grant ||
          grant.challenge !== challenge ||
          grant.redirectUri !== f.get('redirect_uri') ||
          f.get('client_secret') !== 'e2e-secret'
        )
          return send(400, { error: 'invalid_grant' });
        const token = randomBytes(12).toString('hex');
        tokens.add(token);
        send(200, { access_token: token, token_type: 'bearer' });
      });
      return;
    }
    if (!tokens.has((req.headers.authorization ?? '').replace('Bearer ', ''))) return send(401, {});
    if (url.pathname === '/user') return send(200, { login: 'octo', name: 'Octo Cat' });
    if (url.pathname === '/user/emails') return send(200, [{ email, primary: true, verified: true }]);
    send(404, {});
  });
  return server;
}

let browser: Browser;
let provider: Server;
let service: OwnService | undefined;
let serviceUrl = '';
const email = uniqueEmail('octo');

beforeAll(async () => {
  browser = await launchBrowser();
  provider = fakeGitHub(email);
  await new Promise<void>((done) => provider.listen(0, '127.0.0.1', done));
  const fake = `http://127.0.0.1:${(provider.address() as AddressInfo).port}`;
  service = await startOwnService(
    [
      '--github-authorize-url',
      `${fake}/authorize`,
      '--github-token-url',
      `${fake}/token`,
      '--github-user-url',
      `${fake}/user`,
      '--github-emails-url',
      `${fake}/user/emails`,
    ],
    { CHRONAVEL_GITHUB_CLIENT_ID: 'e2e-client', CHRONAVEL_GITHUB_CLIENT_SECRET: 'e2e-secret' },
  );
  serviceUrl = service.url;
});

afterAll(async () => {
  await browser?.close();
  await service?.stop();
  await new Promise((done) => provider?.close(done));
});

describe('signing in with GitHub', () => {
  it('"GitHub" on the sign-in page leads through the provider and ends signed in on "/"', async () => {
    const context = await browser.newContext({ baseURL: serviceUrl, viewport: { width: 1280, height: 860 } });
    await answerCookieQuestion(context);
    context.setDefaultTimeout(15_000);
    const page = await context.newPage();
    await page.goto('/login');
    await page.getByRole('heading', { name: 'Welcome back' }).waitFor();
    await page.getByRole('button', { name: 'GitHub' }).click();
    await page.getByRole('heading', { name: 'Authorize Chronavel' }).waitFor();
    await page.getByRole('button', { name: 'Continue with GitHub' }).click();
    await page.waitForURL(`${serviceUrl}/`);
    const me = await context.request.get('/api/auth/me');
    expect(me.status()).toBe(200);
    expect(((await me.json()) as { user: { email: string; name: string } }).user).toMatchObject({
      email,
      name: 'Octo Cat',
    });
    // Signed in: the sign-in page sends the person on.
    await page.goto('/login');
    await page.waitForURL(`${serviceUrl}/`);
    await page.screenshot({ path: join(tmpdir(), 'chronavel-oauth-signed-in.png') });
    await context.close();
  });

  it('a later sign-in from "/login?redirect=/calendar" finds the same account and lands on the calendar', async () => {
    const context = await browser.newContext({ baseURL: serviceUrl, viewport: { width: 1280, height: 860 } });
    await answerCookieQuestion(context);
    context.setDefaultTimeout(15_000);
    const page = await context.newPage();
    await page.goto('/login?redirect=%2Fcalendar');
    await page.getByRole('button', { name: 'GitHub' }).click();
    await page.getByRole('button', { name: 'Continue with GitHub' }).click();
    await page.waitForURL(`${serviceUrl}/calendar`);
    const workspaces = await context.request.get('/api/workspaces');
    expect(workspaces.status()).toBe(200);
    const list = (await workspaces.json()) as { name: string }[];
    expect(list.map((w) => w.name)).toEqual(["Octo Cat's workspace"]);
    await context.close();
  });
});
