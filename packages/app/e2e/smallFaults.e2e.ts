// Small things a person meets in the first hour: the order of the settings, an empty suggestion
// list, colours of new tags, captions of empty figures, names written right to left, the plan
// dialog late in the day, a busy calendar day, long figures on a phone; and in a team, what a plain
// member may do with integrations and the workspace's settings, down to leaving it.
import { describe, expect, inject, it } from 'vitest';
import { join } from 'node:path';
import type { Locator, Page } from 'playwright-core';
import { invitationPathFor, openSession, sharedBrowser } from './browser';
import { json, row, seedEntry, signedIn, timeZone, toast } from './journey';

const browser = sharedBrowser();

/** How many lines a piece of text takes on screen. */
function linesOf(locator: Locator): Promise<number> {
  return locator.evaluate((el) => {
    const range = document.createRange();
    range.selectNodeContents(el);
    return new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
  });
}

/** Whether the text node right after `el` runs left to right on screen (first letter leftmost). */
function followingTextRunsLeftToRight(el: Locator): Promise<boolean> {
  return el.evaluate((node) => {
    let text = node.nextSibling;
    while (text && (text.nodeType !== Node.TEXT_NODE || !text.textContent?.trim())) text = text.nextSibling;
    if (!text) throw new Error('no text after the name');
    // The first two letters of the text: on one line, the first must be the leftmost.
    const [first, second] = [...text.textContent!.matchAll(/\S/g)].map((m) => m.index);
    const at = (i: number) => {
      const range = document.createRange();
      range.setStart(text!, i);
      range.setEnd(text!, i + 1);
      return range.getBoundingClientRect();
    };
    const [a, b] = [at(first!), at(second!)];
    if (Math.round(a.top) !== Math.round(b.top)) throw new Error('the two letters are on different lines');
    return a.left < b.left;
  });
}

/** Whether the centre of `el` is really on screen: not hidden by a box that cuts off its content. */
function reachable(el: Locator): Promise<boolean> {
  return el.evaluate((node) => {
    const r = node.getBoundingClientRect();
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return !!hit && (hit === node || node.contains(hit));
  });
}

// Screenshots for looking at the pages, when a folder is given.
async function shoot(page: Page, name: string) {
  const dir = process.env.E2E_SCREENSHOTS;
  if (dir) await page.screenshot({ path: join(dir, `small-${name}.png`) });
}

const unique = (what: string) => `${what} ${Date.now().toString(36)}${Math.random().toString(36).slice(2, 5)}`;

describe('smaller faults', () => {
  it('shows settings, suggestions, colours, figures and names as a person expects', async () => {
    const s = await signedIn(browser(), inject('baseURL'), 1440);
    const { page } = s;

    // Settings in their order.
    await page.goto('/settings');
    const tabs = page.getByRole('navigation', { name: 'Sections' }).getByRole('link');
    await tabs.first().waitFor();
    expect(await tabs.allTextContents()).toEqual([
      'Profile',
      'Notifications',
      'Goals',
      'Integrations',
      'API tokens',
      'Calendar feed',
      'Shortcuts',
      'Privacy',
    ]);

    // Nothing earlier matches what is typed: the list says so.
    await page.goto('/');
    const description = page.getByRole('combobox', { name: 'Description' });
    await description.fill('nothing like this was ever tracked');
    await page.getByRole('listbox', { name: 'Suggestions' }).getByText('No matches').waitFor();
    await shoot(page, 'no-matches');
    await description.press('Escape');

    // Two new tags made on the page get two different colours, and so does one made by name alone.
    await page.goto('/tags');
    for (const name of ['design', 'meetings']) {
      await page.getByRole('button', { name: 'New tag' }).click();
      const dialog = page.getByRole('dialog', { name: 'New tag' });
      await dialog.getByLabel('Name').fill(name);
      await dialog.getByRole('button', { name: 'Create tag' }).click();
      await dialog.waitFor({ state: 'detached' });
      await page.getByRole('link', { name: new RegExp(name) }).waitFor();
    }
    await json(s.api.post('/api/tags', { name: 'admin' }));
    const tags = await json<{ name: string; color: string }[]>(s.api.get('/api/tags'));
    expect(new Set(tags.map((t) => t.color.toLowerCase())).size).toBe(3);

    // A project without figures: each dash says which figure it stands for. Its name holds a
    // right-to-left override, which must not turn the sentence after it around.
    const rtl = '\u202EAcme';
    await json(s.api.post('/api/projects', { name: rtl }));
    await page.goto('/projects');
    const projectRow = page.getByRole('listitem').filter({ hasText: 'Acme' });
    await projectRow.getByText('total', { exact: true }).waitFor();
    await projectRow.getByText('this month', { exact: true }).waitFor();
    await projectRow.hover();
    await projectRow.getByRole('button', { name: /Delete project/ }).click();
    const confirm = page.getByRole('dialog', { name: 'Delete project' });
    const name = confirm.locator('strong');
    await name.waitFor();
    expect(await followingTextRunsLeftToRight(name)).toBe(true);
    await shoot(page, 'rtl-name');
    await confirm.getByRole('button', { name: 'Cancel' }).click();

    // Planning today starts at the next quarter hour, and the form's own action comes last.
    await page.goto('/calendar');
    await page.getByRole('button', { name: 'Plan', exact: true }).click();
    const plan = page.getByRole('dialog', { name: 'Plan a time block' });
    const start = await plan.getByLabel('Start time').inputValue();
    const now = await page.evaluate(() => {
      const d = new Date();
      return d.getHours() * 60 + d.getMinutes();
    });
    const [h, m] = start.split(':').map(Number);
    const planned = h! * 60 + m!;
    expect(planned % 15).toBe(0);
    expect(planned).toBeGreaterThanOrEqual(now);
    expect(planned - now).toBeLessThanOrEqual(16);
    const actions = await plan.getByRole('button').allTextContents();
    const trimmed = actions.map((t) => t.trim()).filter((t) => t === 'Create' || t === 'Start timer');
    expect(trimmed).toEqual(['Start timer', 'Create']);
    await shoot(page, 'plan');
    await page.keyboard.press('Escape');

    // A busy day: more entries than one page of the list, every one of them on the day's grid.
    for (let i = 0; i < 103; i++) {
      const minute = i * 5;
      await seedEntry(s, {
        description: `Call ${i}`,
        startTime: s.today(Math.floor(minute / 60), minute % 60),
        endTime: s.today(Math.floor((minute + 4) / 60), (minute + 4) % 60),
      });
    }
    await page.goto('/calendar');
    await page.getByRole('button', { name: 'Day', exact: true }).click();
    const blocks = page.locator('[aria-label^="Tracked: Call "]');
    await expect.poll(() => blocks.count(), { timeout: 15_000 }).toBe(103);
  });

  it('keeps a long total on one line on a phone', async () => {
    const s = await signedIn(browser(), inject('baseURL'), 420);
    const length = (143 * 3600 + 17 * 60 + 8) * 1000;
    const start = new Date(new Date(s.today(0, 0)).getTime() - 10 * 86_400_000);
    await seedEntry(s, {
      description: 'Long haul',
      startTime: start.toISOString(),
      endTime: new Date(start.getTime() + length).toISOString(),
    });
    await s.page.goto('/reports');
    const figure = s.page.getByText('143h 17m 8s', { exact: true }).first();
    await figure.waitFor();
    expect(await linesOf(figure)).toBe(1);
    await shoot(s.page, 'phone-total');
  });

  it('shows a plain member what the role allows, and lets the member leave', async () => {
    const redmine = inject('redmine');
    const owner = await signedIn(browser(), inject('baseURL'), 1440);
    const teamName = unique('Northwind Creative Production Studio');
    const team = await json<{ id: string }>(
      owner.api.post('/api/workspaces', { name: teamName, slug: `nw-${Date.now().toString(36)}` }),
    );
    const inTeam = { 'X-Workspace-Id': team.id, Origin: new URL(inject('baseURL')).origin, 'X-Time-Zone': timeZone };
    const request = owner.page.context().request;
    const connected = await request.post('/api/integrations', {
      headers: inTeam,
      data: {
        integrationId: 'redmine',
        name: 'Team Redmine',
        enabled: true,
        settings: { url: redmine.url, apiKey: redmine.apiKey },
      },
    });
    expect(connected.status()).toBeLessThan(300);

    // The owner alone: one member, in the singular; the long name is shown whole in the header.
    await owner.page.context().addCookies([{ name: 'active-workspace-id', value: team.id, url: inject('baseURL') }]);
    await owner.page.goto('/workspace/settings');
    await owner.page.getByText('1 member', { exact: true }).waitFor();
    const switcher = owner.page.getByRole('button', { name: `Workspace: ${teamName}` });
    const shownName = switcher.getByText(teamName, { exact: true });
    await shownName.waitFor();
    expect(await shownName.evaluate((el) => el.scrollWidth <= el.clientWidth)).toBe(true);
    await shoot(owner.page, 'owner-general');

    // Invited; the registration starts with the invited address.
    const email = `member.${Date.now()}@example.com`;
    const invited = await request.post(`/api/workspaces/${team.id}/invitations`, {
      headers: inTeam,
      data: { email, role: 'member' },
    });
    expect(invited.status()).toBeLessThan(300);
    const link = await invitationPathFor(email);
    const member = await openSession(browser());
    const { page } = member;
    await page.setViewportSize({ width: 1440, height: 900 });
    await member.context.addCookies(
      ['chronavel-app-isConsentGiven', 'chronavel-app-analytics', 'chronavel-app-ads'].map((n) => ({
        name: n,
        value: n.endsWith('isConsentGiven') ? 'true' : 'false',
        url: inject('baseURL'),
      })),
    );
    await page.goto(link);
    await page.getByRole('link', { name: 'Create an account' }).click();
    await page.waitForURL((url) => url.pathname === '/register');
    expect(await page.getByLabel('Email', { exact: true }).inputValue()).toBe(email);
    await page.getByLabel('Name', { exact: true }).fill('Mia Member');
    await page.getByLabel('Password', { exact: true }).fill('member-pass-1');
    await page.getByLabel('Confirm password', { exact: true }).fill('member-pass-1');
    await page.getByRole('button', { name: 'Create account' }).click();
    await page.getByRole('button', { name: 'Accept invitation' }).click();
    await toast(page, 'Invitation accepted');
    await page.waitForURL((url) => url.pathname === '/');

    // Integrations: read, with the reason, and no controls the service would refuse.
    await page.goto('/settings/integrations');
    await page.getByText(/Only owners and admins of this workspace can connect integrations/).waitFor();
    await page.getByText('Team Redmine').click();
    await page.waitForURL(/\/settings\/integrations\/[^/]+$/);
    await page.getByText(/Only owners and admins of this workspace/).waitFor();
    for (const action of ['Save', 'Test connection', 'Disconnect'])
      expect(await page.getByRole('button', { name: action, exact: true }).count()).toBe(0);
    expect(await page.getByLabel('Name', { exact: true }).isDisabled()).toBe(true);
    await shoot(page, 'member-instance');

    // Linking is the member's to do; mapping is not, and the prompts say so. The results of the
    // issue search are not cut off by the day around the row, and the activity can be taken back.
    const mine = { 'X-Workspace-Id': team.id, Origin: new URL(inject('baseURL')).origin, 'X-Time-Zone': timeZone };
    const entryName = unique('Login timeout fix');
    const made = await member.context.request.post('/api/time-entries', {
      headers: mine,
      data: { description: entryName, startTime: owner.today(9, 0), endTime: owner.today(10, 30) },
    });
    expect(made.status()).toBe(201);
    await page.goto('/');
    const entry = row(page, entryName);
    await entry.getByRole('button', { name: 'Link issues' }).click();
    const panel = entry.getByRole('group', { name: 'Team Redmine' });
    await panel.getByRole('combobox', { name: 'Search issues' }).fill('timeout');
    const option = page.getByRole('option', { name: /#1 Login page timeout/ });
    await option.waitFor();
    expect(await reachable(option)).toBe(true);
    await shoot(page, 'issue-results');
    await option.click();
    await entry.getByRole('list', { name: 'Linked issues' }).getByText('#1 Login page timeout').waitFor();
    await panel.getByText('"Alpha" is not mapped.').waitFor();
    await panel.getByText('Ask an owner or admin of the workspace to map it.').first().waitFor();
    expect(await panel.getByRole('button', { name: /^Create "/ }).count()).toBe(0);
    await shoot(page, 'member-prompt');
    await panel.getByRole('button', { name: 'Close project mapping' }).click();
    await panel.getByRole('combobox', { name: 'Activity' }).click();
    await page.getByRole('option', { name: 'Development' }).click();
    await panel.getByText('"Development" has no tag mapping.').waitFor();
    await panel.getByRole('button', { name: 'Clear activity' }).click();
    await panel.getByText('"Development" has no tag mapping.').waitFor({ state: 'detached' });

    // The owner's team page: one form for every duration.
    await owner.page.goto('/');
    await owner.page.getByRole('link', { name: 'Team' }).first().click();
    await owner.page.getByText('Member hours').waitFor();
    await owner.page.getByText('1h 30m').first().waitFor();
    expect(await owner.page.getByText(/^\d+\.\dh$/).count()).toBe(0);
    await shoot(owner.page, 'team');

    // Workspace settings: read-only with the reason, then leaving.
    await page.goto('/workspace/settings');
    await page
      .getByText("Only owners and admins can change the workspace's name, slug, description and time zone.")
      .waitFor();
    expect(await page.getByLabel('Name', { exact: true }).isDisabled()).toBe(true);
    expect(await page.getByRole('button', { name: 'Save', exact: true }).count()).toBe(0);
    await shoot(page, 'member-general');
    await page.getByRole('link', { name: 'Danger zone' }).click();
    await page.getByRole('button', { name: 'Leave', exact: true }).click();
    const dialog = page.getByRole('dialog', { name: 'Leave workspace' });
    await dialog.getByRole('button', { name: 'Leave', exact: true }).click();
    await toast(page, `You left ${teamName}`);
    await page.waitForURL((url) => url.pathname === '/');
    const left = await (await member.context.request.get('/api/workspaces', { headers: mine })).json();
    expect((left as { id: string }[]).map((w) => w.id)).not.toContain(team.id);
    await member.context.close();
  });
});
