import { describe, expect, inject, it } from 'vitest';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import type { Locator, Page } from 'playwright-core';
import { answerCookieQuestion, sharedBrowser, uniqueEmail } from './browser';

// The journeys run in a zone where it is now about noon, so 9:00–11:00 today are in the past,
// inside the grid's hours, and on one local day.
const utcHour = new Date().getUTCHours();
const offset = 12 - utcHour;
const timeZone = offset === 0 ? 'Etc/GMT' : `Etc/GMT${offset > 0 ? '-' : '+'}${Math.abs(offset)}`;
const offsetMs = offset * 3_600_000;
const localNow = new Date(Date.now() + offsetMs);
const pad2 = (n: number) => String(n).padStart(2, '0');
const todayKey = `${localNow.getUTCFullYear()}-${pad2(localNow.getUTCMonth() + 1)}-${pad2(localNow.getUTCDate())}`;
/** The instant of a local clock time today, as the service writes it. */
const today = (h: number, m: number) =>
  new Date(
    Date.UTC(localNow.getUTCFullYear(), localNow.getUTCMonth(), localNow.getUTCDate(), h, m) - offsetMs,
  ).toISOString();

const browser = sharedBrowser();

interface Signed {
  page: Page;
  get<T>(url: string): Promise<T>;
  post<T>(url: string, data: unknown, workspaceId?: string): Promise<T>;
}

async function signedIn(): Promise<Signed> {
  const baseURL = inject('baseURL');
  const context = await browser().newContext({ baseURL, timezoneId: timeZone, viewport: { width: 1400, height: 900 } });
  await answerCookieQuestion(context);
  context.setDefaultTimeout(10_000);
  const headers = { Origin: new URL(baseURL).origin, 'X-Time-Zone': timeZone };
  const api = context.request;
  const registered = await api.post('/api/auth/register', {
    data: { email: uniqueEmail('planner'), password: 'planning-time', name: 'Pat Planner' },
    headers,
  });
  expect(registered.status()).toBe(200);
  const answer = async <T>(r: Promise<{ status(): number; json(): Promise<unknown> }>) => {
    const got = await r;
    expect(got.status()).toBeLessThan(300);
    return (await got.json()) as T;
  };
  return {
    page: await context.newPage(),
    get: (url) => answer(api.get(url, { headers })),
    post: (url, data, workspaceId) =>
      answer(api.post(url, { data, headers: workspaceId ? { ...headers, 'X-Workspace-Id': workspaceId } : headers })),
  };
}

interface Plan {
  id: string;
  description: string;
  projectId: string | null;
  startTime: string;
  endTime: string;
}
interface Entry {
  id: string;
  description: string;
  projectId: string | null;
  startTime: string;
  endTime: string | null;
}

const dayRange = `from=${encodeURIComponent(today(0, 0))}&to=${encodeURIComponent(today(23, 59))}`;
const plansToday = (s: Signed) => s.get<{ entries: Plan[] }>(`/api/scheduled-entries?${dayRange}`);
const entriesToday = (s: Signed) => s.get<{ entries: Entry[] }>(`/api/time-entries?${dayRange}`);

async function openCalendar(page: Page, view?: 'Week' | 'Day') {
  await page.goto('/calendar');
  await page.getByRole('heading', { name: 'Calendar', exact: true }).waitFor();
  if (view) await page.getByRole('button', { name: view, exact: true }).click();
}

const column = (page: Page) => page.getByRole('group', { name: `Time grid of ${todayKey}` });
const block = (page: Page, kind: 'Planned' | 'Tracked', description: string) =>
  // Planned blocks open their editor; tracked ones are only drawn (and resized).
  page.getByRole(kind === 'Planned' ? 'button' : 'group', { name: `${kind}: ${description}`, exact: true });

/** Drags an edge strip of a block by `travel` pixels, in small steps as a hand would. */
async function dragEdge(page: Page, target: Locator, edge: 'top' | 'bottom', travel: number) {
  const strip = target.locator(`[data-edge="${edge}"]`);
  const box = (await strip.boundingBox())!;
  const x = box.x + box.width / 2;
  const y = box.y + box.height / 2;
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x, y + travel / 2, { steps: 4 });
  await page.mouse.move(x, y + travel, { steps: 4 });
  await page.mouse.up();
}

// Screenshots for looking at the views, light and dark, when a folder is given.
async function shoot(page: Page, name: string) {
  const dir = process.env.CALENDAR_SCREENSHOTS;
  if (!dir) return;
  mkdirSync(dir, { recursive: true });
  await page.evaluate('document.fonts.ready.then(() => true)');
  for (const scheme of ['light', 'dark'] as const) {
    await page.emulateMedia({ colorScheme: scheme });
    await page.screenshot({ path: join(dir, `${name}-${scheme}.png`) });
  }
  await page.emulateMedia({ colorScheme: 'light' });
}

describe('the calendar', () => {
  it('plans a block with "Plan" and shows it dashed in the month, week and day views', async () => {
    const s = await signedIn();
    const project = await s.post<{ id: string }>('/api/projects', { name: 'Website', color: '#3b82f6' });
    await s.post('/api/time-entries', {
      description: 'Standup',
      projectId: project.id,
      startTime: today(9, 0),
      endTime: today(9, 30),
    });
    await s.post('/api/time-entries', { description: 'Email', startTime: today(9, 15), endTime: today(10, 0) });
    await s.post('/api/scheduled-entries', {
      description: 'Review',
      projectId: project.id,
      startTime: today(15, 0),
      endTime: today(16, 0),
    });
    // Another day of this month with planned time alone.
    const otherDay = localNow.getUTCDate() === 1 ? 2 : 1;
    const otherKey = `${todayKey.slice(0, 8)}${pad2(otherDay)}`;
    const otherStart = new Date(Date.parse(today(10, 0)) + (otherDay - localNow.getUTCDate()) * 86_400_000);
    await s.post('/api/scheduled-entries', {
      description: 'Prepare',
      startTime: otherStart.toISOString(),
      endTime: new Date(otherStart.getTime() + 3_600_000).toISOString(),
    });
    const { page } = s;
    await openCalendar(page);

    await page.getByRole('button', { name: 'Plan', exact: true }).click();
    const dialog = page.getByRole('dialog', { name: 'Plan a time block' });
    await expect
      .poll(() => dialog.getByLabel('Description').evaluate((el) => el === document.activeElement))
      .toBe(true);
    await shoot(page, 'plan-dialog');
    await dialog.getByLabel('Description').fill('Write the plan');
    await dialog.getByLabel('Start time').fill('10:00');
    await dialog.getByLabel('End time').fill('11:30');
    await dialog.getByRole('button', { name: 'Create' }).click();
    await dialog.waitFor({ state: 'detached' });

    const [stored] = (await plansToday(s)).entries;
    expect(stored).toMatchObject({ description: 'Write the plan', startTime: today(10, 0), endTime: today(11, 30) });
    const cell = page.locator(`[data-date="${todayKey}"]`);
    await expect.poll(() => cell.textContent()).toContain('1h 15m + 2h 30m planned');
    expect(await cell.getByText(/^(Website|No project) \d/).count()).toBe(3);
    expect(await cell.getByText('+1 more').count()).toBe(1);
    const other = page.locator(`[data-date="${otherKey}"]`);
    expect((await other.textContent())?.trim()).toMatch(/1h 0m planned$/);
    expect(await other.textContent()).not.toContain(' + ');
    await expect
      .poll(() => cell.locator('[data-planned]').evaluate((el) => getComputedStyle(el).borderStyle))
      .toBe('dashed');
    await shoot(page, 'month');

    await page.getByRole('button', { name: 'Week', exact: true }).click();
    const inWeek = block(page, 'Planned', 'Write the plan');
    await inWeek.waitFor();
    expect(await inWeek.evaluate((el) => getComputedStyle(el).borderStyle)).toBe('dashed');
    await block(page, 'Tracked', 'Standup').waitFor();
    await shoot(page, 'week');
    await block(page, 'Planned', 'Review').click();
    await page.getByRole('dialog', { name: 'Edit planned entry' }).waitFor();
    await shoot(page, 'week-popover');
    await page.keyboard.press('Escape');

    await page.getByRole('button', { name: 'Day', exact: true }).click();
    await block(page, 'Planned', 'Write the plan').waitFor();
    await expect.poll(() => page.getByTestId('day-footer').textContent()).toMatch(/2 entries\s*· 2 planned\s*1h 15m/);
    await shoot(page, 'day');
  });

  it('plans the whole hour under a click at 9:40, and Escape leaves without saving', async () => {
    const s = await signedIn();
    const { page } = s;
    await openCalendar(page, 'Day');
    const grid = column(page);
    await grid.waitFor();
    const y = (9 + 40 / 60 - 7) * 64;

    await grid.click({ position: { x: 80, y } });
    let popover = page.getByRole('dialog', { name: 'New planned entry' });
    await popover.waitFor();
    await page.getByTestId('plan-preview').waitFor();
    await page.keyboard.press('Escape');
    await popover.waitFor({ state: 'detached' });
    expect(await page.getByTestId('plan-preview').count()).toBe(0);

    await grid.click({ position: { x: 80, y } });
    popover = page.getByRole('dialog', { name: 'New planned entry' });
    expect(await popover.getByLabel('Start time').inputValue()).toBe('09:00');
    expect(await popover.getByLabel('End time').inputValue()).toBe('10:00');
    await expect
      .poll(() => popover.getByLabel('Description').evaluate((el) => el === document.activeElement))
      .toBe(true);
    // Focus stays inside the popover: back from the first field lands on the last button.
    await page.keyboard.press('Shift+Tab');
    expect(await page.evaluate(() => document.activeElement?.textContent?.trim())).toBe('Cancel');
    await page.keyboard.press('Tab');
    await page.keyboard.type('Morning plan');
    await popover.getByRole('button', { name: 'Create' }).click();
    await popover.waitFor({ state: 'detached' });
    await block(page, 'Planned', 'Morning plan').waitFor();
    const plans = (await plansToday(s)).entries;
    expect(plans.map((p) => [p.description, p.startTime, p.endTime])).toEqual([
      ['Morning plan', today(9, 0), today(10, 0)],
    ]);

    // A refused save says why and keeps the editor open.
    await block(page, 'Planned', 'Morning plan').click();
    const editor = page.getByRole('dialog', { name: 'Edit planned entry' });
    await editor.getByLabel('End time').fill('08:00');
    await editor.getByRole('button', { name: 'Save' }).click();
    await editor.getByRole('alert').waitFor();
    expect(await editor.getByRole('alert').textContent()).toContain('end of a planned block must be after its start');
    await editor.getByRole('button', { name: 'Delete' }).click();
    await editor.waitFor({ state: 'detached' });
    expect((await plansToday(s)).entries).toEqual([]);
  });

  it('moves the end of a tracked entry by three quarters, and a drag back to where it began sends nothing', async () => {
    const s = await signedIn();
    const created = await s.post<Entry>('/api/time-entries', {
      description: 'Deep work',
      startTime: today(9, 0),
      endTime: today(10, 0),
    });
    const { page } = s;
    const writes: string[] = [];
    page.on('request', (r) => {
      if (r.method() === 'PUT') writes.push(r.url());
    });
    await openCalendar(page, 'Day');
    const target = block(page, 'Tracked', 'Deep work');
    await target.waitFor();

    await dragEdge(page, target, 'bottom', 5);
    await page.waitForTimeout(300);
    expect(writes).toEqual([]);

    await dragEdge(page, target, 'bottom', 48);
    await expect.poll(() => writes.length).toBe(1);
    await openCalendar(page, 'Day');
    await block(page, 'Tracked', 'Deep work').waitFor();
    expect(await block(page, 'Tracked', 'Deep work').evaluate((el) => el.getBoundingClientRect().height)).toBe(112);
    const [stored] = (await entriesToday(s)).entries;
    expect(stored).toMatchObject({ id: created.id, startTime: today(9, 0), endTime: today(10, 45) });
  });

  it('resizes a running entry by its start alone, so the timer keeps running', async () => {
    const s = await signedIn();
    const running = await s.post<Entry>('/api/time-entries', { description: 'Running', startTime: today(9, 0) });
    const { page } = s;
    const bodies: unknown[] = [];
    page.on('request', (r) => {
      if (r.method() === 'PUT') bodies.push(r.postDataJSON());
    });
    await openCalendar(page, 'Day');
    const target = block(page, 'Tracked', 'Running');
    await target.waitFor();
    expect(await target.locator('[data-edge="bottom"]').count()).toBe(0);
    await dragEdge(page, target, 'top', -16);
    await expect.poll(() => bodies).toEqual([{ startTime: today(8, 45) }]);
    const current = await s.get<Entry>('/api/time-entries/current');
    expect(current).toMatchObject({ id: running.id, startTime: today(8, 45), endTime: null });
  });

  it('starts the timer from a plan and leaves the plan as it was', async () => {
    const s = await signedIn();
    const project = await s.post<{ id: string }>('/api/projects', { name: 'Docs', color: '#f59e0b' });
    const plan = await s.post<Plan>('/api/scheduled-entries', {
      description: 'Write the guide',
      projectId: project.id,
      startTime: today(10, 0),
      endTime: today(11, 0),
    });
    const { page } = s;
    await openCalendar(page, 'Week');
    await block(page, 'Planned', 'Write the guide').click();
    const editor = page.getByRole('dialog', { name: 'Edit planned entry' });
    expect(await editor.getByLabel('Start time').inputValue()).toBe('10:00');
    await editor.getByRole('button', { name: 'Start timer' }).click();
    await page.waitForURL((url) => url.pathname === '/');
    const running = await s.get<Entry | null>('/api/time-entries/current');
    expect(running).toMatchObject({ description: 'Write the guide', projectId: project.id, endTime: null });
    expect((await plansToday(s)).entries).toEqual([plan]);
  });

  it('reloads on a workspace switch and sends the chosen member with every request', async () => {
    const s = await signedIn();
    const me = await s.get<{ user: { id: string } }>('/api/auth/me');
    const team = await s.post<{ id: string }>('/api/workspaces', {
      name: 'Studio',
      slug: `studio-${Date.now().toString(36)}`,
    });
    await s.post('/api/scheduled-entries', {
      description: 'Solo plan',
      startTime: today(10, 0),
      endTime: today(11, 0),
    });
    await s.post(
      '/api/scheduled-entries',
      { description: 'Team plan', startTime: today(14, 0), endTime: today(15, 0) },
      team.id,
    );
    const { page } = s;
    const reads: URL[] = [];
    page.on('request', (r) => {
      const url = new URL(r.url());
      if (/^\/api\/(time-entries|scheduled-entries|reports\/calendar)$/.test(url.pathname)) reads.push(url);
    });
    await openCalendar(page, 'Day');
    await block(page, 'Planned', 'Solo plan').waitFor();

    await page.getByRole('button', { name: /^Workspace: / }).click();
    await page.getByRole('menuitemcheckbox', { name: 'Studio' }).click();
    await block(page, 'Planned', 'Team plan').waitFor();
    expect(await block(page, 'Planned', 'Solo plan').count()).toBe(0);

    reads.length = 0;
    await page.getByRole('combobox', { name: 'Member' }).click();
    await page.getByRole('option', { name: 'Pat Planner' }).click();
    await expect.poll(() => reads.length).toBeGreaterThanOrEqual(2);
    await page.getByRole('button', { name: 'Month', exact: true }).click();
    await expect.poll(() => reads.some((u) => u.pathname === '/api/reports/calendar')).toBe(true);
    expect(reads.map((u) => u.searchParams.get('memberId'))).toEqual(reads.map(() => me.user.id));

    reads.length = 0;
    await page.getByRole('combobox', { name: 'Member' }).click();
    await page.getByRole('option', { name: 'All members' }).click();
    await expect.poll(() => reads.length).toBeGreaterThanOrEqual(1);
    expect(reads.every((u) => !u.searchParams.has('memberId'))).toBe(true);
  });
});
