import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core';
import { mkdirSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, inject } from 'vitest';

// Debian's Chromium, never a downloaded browser.
export function launchBrowser(): Promise<Browser> {
  return chromium.launch({
    executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium',
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
}

export interface Session {
  context: BrowserContext;
  page: Page;
  /** Every URL the page asked for, to prove nothing leaves the service. */
  requested: string[];
}

/** A fresh browser profile (no cookies, no storage) on the service under test. */
export async function openSession(browser: Browser, colorScheme: 'light' | 'dark' = 'light'): Promise<Session> {
  const context = await browser.newContext({
    baseURL: inject('baseURL'),
    colorScheme,
    viewport: { width: 1280, height: 860 },
  });
  context.setDefaultTimeout(10_000);
  const page = await context.newPage();
  const requested: string[] = [];
  page.on('request', (request) => requested.push(request.url()));
  return { context, page, requested };
}

let counter = 0;
/** An address nobody has used in this run. */
export function uniqueEmail(prefix = 'person'): string {
  counter += 1;
  return `${prefix}.${process.pid}.${Date.now()}.${counter}@example.com`;
}

/** Mails the service wrote to its outbox, newest first, decoded from quoted-printable. */
function outboxMails(): string[] {
  const dir = join(inject('dataDir'), 'outbox');
  let names: string[];
  try {
    names = readdirSync(dir).filter((n) => n.endsWith('.eml'));
  } catch {
    return [];
  }
  return names
    .map((name) => join(dir, name))
    .sort((a, b) => statSync(b).mtimeMs - statSync(a).mtimeMs)
    .map((file) => {
      const raw = readFileSync(file, 'utf8');
      if (!/Content-Transfer-Encoding:\s*quoted-printable/i.test(raw)) return raw;
      return raw
        .replace(/=\r?\n/g, '')
        .replace(/=([0-9A-F]{2})/gi, (_, hex: string) => String.fromCharCode(parseInt(hex, 16)));
    });
}

/** The path of the newest password-reset link mailed to `email`, waiting briefly for the mail. */
export async function resetLinkFor(email: string): Promise<string> {
  for (let attempt = 0; attempt < 100; attempt++) {
    for (const mail of outboxMails()) {
      if (!mail.includes(email)) continue;
      const match = /https?:\/\/[^\s"<>]*(\/reset-password\?token=[^\s"<>]+)/.exec(mail);
      if (match) return match[1]!.replace(/&amp;/g, '&');
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`No password reset mail for ${email} in the outbox`);
}

/** The path of the invitation link in the newest outbox mail to `email`, waiting briefly for it. */
export async function invitationPathFor(email: string): Promise<string> {
  for (let attempt = 0; attempt < 100; attempt++) {
    for (const mail of outboxMails()) {
      if (!mail.includes(`To: <${email}>`)) continue;
      const match = /https?:\/\/[^\s"<>]*(\/invite\/[A-Za-z0-9_-]+)/.exec(mail);
      if (match) return match[1]!;
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`No invitation mail to ${email}`);
}

export function mailsTo(email: string): number {
  return outboxMails().filter((mail) => mail.includes(email)).length;
}

/** For journeys about something else: the cookie question counts as answered (declined). */
export async function answerCookieQuestion(context: BrowserContext): Promise<void> {
  const url = inject('baseURL');
  await context.addCookies(
    ['chronavel-app-isConsentGiven', 'chronavel-app-analytics', 'chronavel-app-ads'].map((name) => ({
      name,
      value: name.endsWith('isConsentGiven') ? 'true' : 'false',
      url,
    })),
  );
}

/** One Chromium for all journeys of a file: started before the first, closed after the last. */
export function sharedBrowser(): () => Browser {
  let browser: Browser | undefined;
  beforeAll(async () => {
    browser = await launchBrowser();
  });
  afterAll(async () => {
    await browser?.close();
  });
  return () => {
    if (!browser) throw new Error('The browser is started before the journeys run.');
    return browser;
  };
}

/** A full-page screenshot in light and dark for looking at the pages, when a folder is given. */
export async function shootLightAndDark(page: Page, dir: string | undefined, name: string, fullPage = true) {
  if (!dir) return;
  mkdirSync(dir, { recursive: true });
  await page.evaluate('document.fonts.ready.then(() => true)');
  for (const scheme of ['light', 'dark'] as const) {
    await page.emulateMedia({ colorScheme: scheme });
    await page.screenshot({ path: join(dir, `${name}-${scheme}.png`), fullPage });
  }
  await page.emulateMedia({ colorScheme: 'light' });
}
