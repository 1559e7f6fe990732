// Helpers of the timer and entry journeys: a signed-in person in a fresh browser context, in a
// zone where it is about noon now, with the service's API at hand for seeding and checking.
import { inject, expect } from 'vitest';
import type { APIResponse, Browser, Page } from 'playwright-core';
import { uniqueEmail } from './browser';

// About noon, so that "09:30 today" is always in the past and every seeded time of "today" falls
// on one local day.
const utcHour = new Date().getUTCHours();
const offset = 12 - utcHour;
export const timeZone = offset === 0 ? 'Etc/GMT' : `Etc/GMT${offset > 0 ? '-' : '+'}${Math.abs(offset)}`;

export interface Api {
  get(url: string): Promise<APIResponse>;
  post(url: string, data: unknown): Promise<APIResponse>;
}

export interface Signed {
  page: Page;
  api: Api;
  /** Instant of a local clock time today in the journey's zone. */
  today: (h: number, m: number) => string;
}

/** A new person, registered through the API, with a page on `baseURL` (the service by default). */
export async function signedIn(browser: Browser, baseURL = inject('baseURL'), width = 1400): Promise<Signed> {
  const context = await browser.newContext({ baseURL, timezoneId: timeZone, viewport: { width, height: 900 } });
  context.setDefaultTimeout(10_000);
  const headers = { Origin: new URL(baseURL).origin, 'X-Time-Zone': timeZone };
  const api = context.request;
  const registered = await api.post('/api/auth/register', {
    data: { email: uniqueEmail('timer'), password: 'tracking-time', name: 'Tess Timer' },
    headers,
  });
  expect(registered.status()).toBe(200);
  const page = await context.newPage();
  const wrap: Api = {
    get: (url) => api.get(url, { headers }),
    post: (url, data) => api.post(url, { data, headers }),
  };
  const now = new Date();
  const localNoonOffsetMs = offset * 3_600_000;
  const localNow = new Date(now.getTime() + localNoonOffsetMs);
  const today = (h: number, m: number) =>
    new Date(
      Date.UTC(localNow.getUTCFullYear(), localNow.getUTCMonth(), localNow.getUTCDate(), h, m) - localNoonOffsetMs,
    ).toISOString();
  return { page, api: wrap, today };
}

export async function json<T>(response: Promise<{ json(): Promise<unknown>; status(): number }>): Promise<T> {
  const r = await response;
  expect(r.status()).toBeLessThan(300);
  return (await r.json()) as T;
}

export function seedEntry(s: Signed, body: Record<string, unknown>) {
  return json<{ id: string }>(s.api.post('/api/time-entries', body));
}

export const row = (page: Page, description: string) => page.getByRole('group', { name: `Entry: ${description}` });
export const toast = (page: Page, text: string) => page.getByText(text, { exact: true }).first().waitFor();
