import { describe, expect, inject, it } from 'vitest';
import type { APIResponse, Locator, Page } from 'playwright-core';
import { answerCookieQuestion, sharedBrowser, shootLightAndDark, uniqueEmail } from './browser';

const browser = sharedBrowser();

interface Signed {
  page: Page;
  post(url: string, data: unknown, workspaceId?: string): Promise<APIResponse>;
}

async function signedIn(): Promise<Signed> {
  const baseURL = inject('baseURL');
  const context = await browser().newContext({ baseURL, viewport: { width: 1400, height: 900 } });
  context.setDefaultTimeout(10_000);
  await answerCookieQuestion(context);
  const headers = { Origin: new URL(baseURL).origin };
  const registered = await context.request.post('/api/auth/register', {
    data: { email: uniqueEmail('catalog'), password: 'catalog-pages', name: 'Cora Catalog' },
    headers,
  });
  expect(registered.status()).toBe(200);
  return {
    page: await context.newPage(),
    post: (url, data, workspaceId) =>
      context.request.post(url, {
        data,
        headers: workspaceId ? { ...headers, 'X-Workspace-Id': workspaceId } : headers,
      }),
  };
}

async function created<T>(response: Promise<APIResponse>): Promise<T> {
  const answer = await response;
  expect(answer.status()).toBeLessThan(300);
  return (await answer.json()) as T;
}

const toast = (page: Page, text: string) => page.getByText(text, { exact: true }).first().waitFor();
const path = (page: Page) => new URL(page.url()).pathname;
const rowNames = (list: Locator) => list.getByRole('link').evaluateAll((links) => links.map((l) => l.textContent));

// Screenshots for looking at the pages, light and dark, when a folder is given.
const shoot = (page: Page, name: string) => shootLightAndDark(page, process.env.CATALOG_SCREENSHOTS, name);

/** Sets a rate form's date through the date picker's fields. */
async function pickDate(page: Page, label: string, day: string, month: string, year: string) {
  await page.getByRole('button', { name: new RegExp(`^${label} effective from: `) }).click();
  const panel = page.getByRole('group', { name: `${label} effective from` });
  await panel.getByLabel('Day', { exact: true }).fill(day);
  await panel.getByLabel('Month', { exact: true }).fill(month);
  await panel.getByLabel('Year', { exact: true }).fill(year);
  await panel.getByLabel('Year', { exact: true }).press('Enter');
}

describe('projects', () => {
  it('creates, colours, bills, renames and deletes a project', async () => {
    const s = await signedIn();
    const { page } = s;
    await page.goto('/projects');
    await page.getByText('No projects yet').waitFor();
    await page.getByText('Create one to organize your time entries').waitFor();

    for (const name of ['Website', 'Apollo']) {
      await page.getByRole('button', { name: 'New project' }).click();
      const dialog = page.getByRole('dialog', { name: 'New project' });
      // The new project dialog has the presets only, and a badge with the first letter.
      expect(await dialog.getByRole('button', { name: 'Custom color' }).count()).toBe(0);
      await dialog.getByText('P', { exact: true }).waitFor();
      await dialog.getByRole('button', { name: 'Create project' }).click();
      await dialog.getByLabel('Name').fill('   ');
      await dialog.getByRole('button', { name: 'Create project' }).click();
      await dialog.getByLabel('Name').fill(name);
      if (name === 'Apollo') await shoot(page, 'new-project');
      await dialog.getByRole('button', { name: 'Create project' }).click();
      await toast(page, 'Project created');
      await dialog.waitFor({ state: 'detached' });
    }
    const list = page.getByRole('list', { name: 'Projects' });
    await list.getByRole('link', { name: /Apollo/ }).waitFor();
    // Blank names created nothing; the new one is sorted in at once.
    expect(await rowNames(list)).toEqual([expect.stringContaining('Apollo'), expect.stringContaining('Website')]);

    // A custom colour, typed: a short form is ignored, a full one is taken and marks the custom swatch.
    await list.getByRole('link', { name: /Website/ }).click();
    await page.getByRole('heading', { name: 'Website' }).waitFor();
    await page.getByRole('link', { name: 'Settings' }).click();
    await page.waitForURL('**/settings');
    const custom = page.getByRole('button', { name: 'Custom color' });
    expect(await custom.getAttribute('aria-pressed')).toBe('false');
    await custom.click();
    const hex = page.getByLabel('Hex color');
    await hex.fill('#1a3');
    expect(await custom.getAttribute('aria-pressed')).toBe('false');
    await hex.fill('#12AB34');
    expect(await custom.getAttribute('aria-pressed')).toBe('true');
    expect(await page.getByRole('button', { name: 'Color #10b981' }).getAttribute('aria-pressed')).toBe('false');
    await page.keyboard.press('Escape');
    await shoot(page, 'project-settings');
    await page.getByRole('button', { name: 'Save changes' }).click();
    await toast(page, 'Project updated');
    const saved = await (await page.request.get('/api/projects')).json();
    expect(saved.find((p: { name: string }) => p.name === 'Website').color).toBe('#12AB34');

    // The timer's project picker offers it in its colour.
    await page.goto('/');
    await page.getByRole('button', { name: 'Project: No project' }).click();
    const option = page.getByRole('option', { name: 'Website' });
    expect(
      await option
        .locator('span[style]')
        .first()
        .evaluate((el) => getComputedStyle(el).backgroundColor),
    ).toBe('rgb(18, 171, 52)');
    await page.keyboard.press('Escape');

    // Billable time: 2 h with the tag, 1 h without, 30 min not billable.
    const website = saved.find((p: { name: string }) => p.name === 'Website') as { id: string };
    const tag = await created<{ id: string }>(s.post('/api/tags', { name: 'urgent', color: '#ef4444' }));
    const end = Date.now() - 60_000;
    const at = (hoursBefore: number) => new Date(end - hoursBefore * 3_600_000).toISOString();
    for (const [description, from, to, tagIds, billable] of [
      ['Layout', 6, 4, [tag.id], true],
      ['Copy', 3, 2, [], true],
      ['Call', 1, 0.5, [], false],
    ] as const) {
      await created(
        s.post('/api/time-entries', {
          description,
          projectId: website.id,
          tagIds,
          billable,
          startTime: at(from),
          endTime: at(to),
        }),
      );
    }

    // A project rate and a tag rate, both in force since 2020.
    await page.goto(`/projects/${website.id}/rates`);
    await page.getByText('No project rate set. Workspace rate applies.').waitFor();
    await page.getByRole('spinbutton', { name: 'Project rate' }).fill('0');
    await page.getByRole('button', { name: 'Add', exact: true }).click();
    await page.getByRole('spinbutton', { name: 'Project rate' }).fill('100');
    await pickDate(page, 'Project rate', '01', '01', '2020');
    await page.getByRole('button', { name: 'Add', exact: true }).click();
    await toast(page, 'Rate added');
    await page.getByText('Kč100.00/hr', { exact: true }).waitFor();
    await page.getByText('from Jan 1, 2020', { exact: true }).waitFor();
    expect(await page.getByRole('spinbutton', { name: 'Project rate' }).inputValue()).toBe('');

    const tagRow = page.getByRole('button', { name: /^urgent/ });
    expect(await tagRow.textContent()).toContain('—');
    await tagRow.click();
    expect(await tagRow.getAttribute('aria-expanded')).toBe('true');
    await page.getByText('No rates set for this tag.').waitFor();
    await page.getByRole('spinbutton', { name: 'Rate for urgent' }).fill('150.505');
    await pickDate(page, 'Rate for urgent', '01', '06', '2020');
    await page.getByRole('button', { name: 'Add', exact: true }).nth(1).click();
    await toast(page, 'Tag rate added');
    await tagRow.filter({ hasText: 'Kč150.51/hr' }).waitFor();
    await shoot(page, 'project-rates');

    // 2 h × 150.51 + 1 h × 100 = 401.02 Kč, on the overview and in the list.
    await page.getByRole('link', { name: 'Overview' }).click();
    const earned = page.getByText(/^401[,.]02\sKč$/);
    await earned.first().waitFor();
    // All of it is this month's too, unless the month began within the last six hours.
    await page.getByText('3h 30m', { exact: true }).first().waitFor();
    await page.getByText('3h 0m billable', { exact: true }).first().waitFor();
    await page.getByText('3', { exact: true }).waitFor();
    for (const description of ['Layout', 'Copy', 'Call']) await page.getByText(description, { exact: true }).waitFor();
    await page.getByText('02:00:00', { exact: true }).waitFor();
    await shoot(page, 'project-overview');

    await page.getByRole('link', { name: 'Back' }).click();
    await list.getByText('earned', { exact: true }).first().waitFor();
    const websiteRow = page.getByRole('listitem').filter({ hasText: 'Website' });
    await websiteRow.getByText(/^401[,.]02\sKč$/).waitFor();
    await websiteRow
      .getByRole('link', { name: /Website 3h 30m total (3h 30m|—) this month 401[,.]02\sKč earned/ })
      .waitFor();
    const apolloRow = page.getByRole('listitem').filter({ hasText: 'Apollo' });
    // No time: no month figure and nothing earned.
    await apolloRow.getByRole('link', { name: /^Apollo (0m|—) total — this month — earned$/ }).waitFor();
    await shoot(page, 'projects');

    // Rename: the record keeps its id and its figures.
    await websiteRow.getByRole('link').click();
    await page.getByRole('link', { name: 'Settings' }).click();
    await page.getByPlaceholder('Project name').fill('Website v2');
    await page.getByRole('button', { name: 'Save changes' }).click();
    await toast(page, 'Project updated');
    await page.getByRole('heading', { name: 'Website v2' }).waitFor();
    expect(path(page)).toBe(`/projects/${website.id}/settings`);

    // Delete with the name typed exactly.
    await page.getByRole('button', { name: 'Delete', exact: true }).click();
    const dialog = page.getByRole('dialog', { name: 'Delete project' });
    const confirm = dialog.getByRole('button', { name: 'Delete project' });
    const field = dialog.getByLabel('Type "Website v2" to confirm');
    for (const wrong of ['website v2', 'Website  v2', 'Website']) {
      await field.fill(wrong);
      expect(await confirm.isDisabled()).toBe(true);
      await field.press('Enter');
    }
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await page.getByRole('button', { name: 'Delete', exact: true }).click();
    expect(await field.inputValue()).toBe('');
    await field.fill('  Website v2 ');
    await shoot(page, 'delete-project');
    await field.press('Enter');
    await toast(page, 'Project deleted');
    await page.waitForURL((url) => url.pathname === '/projects');
    await list.getByRole('link', { name: /Apollo/ }).waitFor();
    expect(await list.getByRole('link', { name: /Website/ }).count()).toBe(0);

    await page.goto(`/projects/${website.id}`);
    await page.getByText('Project not found').waitFor();
    await page.getByRole('link', { name: 'Back to projects' }).click();
    await page.waitForURL((url) => url.pathname === '/projects');
  });
});

describe('tags', () => {
  it('creates with a custom colour, lists with figures, renames and deletes a tag', async () => {
    const s = await signedIn();
    const { page } = s;
    await page.goto('/tags');
    await page.getByText('No tags yet').waitFor();
    await page.getByText('Create one to label your time entries').waitFor();

    await page.getByRole('button', { name: 'New tag' }).click();
    let dialog = page.getByRole('dialog', { name: 'New tag' });
    await dialog.getByLabel('Name').fill('urgent');
    await dialog.getByRole('button', { name: 'Custom color' }).click();
    await page.getByLabel('Hex color').fill('#aa00cc');
    await page.keyboard.press('Escape');
    expect(await dialog.getByRole('button', { name: 'Custom color' }).getAttribute('aria-pressed')).toBe('true');
    await shoot(page, 'new-tag');
    await dialog.getByRole('button', { name: 'Create tag' }).click();
    await toast(page, 'Tag created');
    await dialog.waitFor({ state: 'detached' });

    await page.getByRole('button', { name: 'New tag' }).click();
    dialog = page.getByRole('dialog', { name: 'New tag' });
    await dialog.getByLabel('Name').fill('backend');
    await dialog.getByRole('button', { name: 'Create tag' }).click();
    await toast(page, 'Tag created');
    const list = page.getByRole('list', { name: 'Tags' });
    await list.getByRole('link', { name: /backend/ }).waitFor();
    expect(await rowNames(list)).toEqual([expect.stringContaining('backend'), expect.stringContaining('urgent')]);
    const tags = (await (await page.request.get('/api/tags')).json()) as { id: string; name: string; color: string }[];
    // The new tag takes the first colour of the palette that no tag has yet.
    expect(tags.map((t) => [t.name, t.color])).toEqual([
      ['backend', '#10b981'],
      ['urgent', '#aa00cc'],
    ]);

    // 45 minutes on the tag.
    const urgent = tags.find((t) => t.name === 'urgent')!;
    const end = Date.now() - 60_000;
    await created(
      s.post('/api/time-entries', {
        description: 'Hotfix',
        tagIds: [urgent.id],
        billable: true,
        startTime: new Date(end - 45 * 60_000).toISOString(),
        endTime: new Date(end).toISOString(),
      }),
    );

    // Delete from the list, asked once.
    await list.getByRole('button', { name: 'Delete tag backend' }).click();
    const ask = page.getByRole('dialog', { name: 'Delete tag' });
    await ask.getByText('? It will be removed from all time entries.').waitFor();
    await ask.getByRole('button', { name: 'Delete', exact: true }).click();
    await toast(page, 'Tag deleted');
    await list.getByRole('link', { name: /backend/ }).waitFor({ state: 'detached' });
    await list.getByRole('link', { name: /urgent/ }).waitFor();
    expect(await rowNames(list)).toEqual([expect.stringContaining('urgent')]);

    const stats = page.waitForResponse((r) => new URL(r.url()).pathname === '/api/tags/stats');
    await page.reload();
    expect((await stats).status()).toBe(200);
    await list.getByRole('link', { name: /^urgent 45m total (45m|—) this month$/ }).waitFor();
    await shoot(page, 'tags');

    await list.getByRole('link', { name: /urgent/ }).click();
    await page.getByRole('heading', { name: 'urgent' }).waitFor();
    await page.getByText(/^Created /).waitFor();
    await page.getByText('45m billable', { exact: true }).first().waitFor();
    await page.getByText('Hotfix', { exact: true }).waitFor();
    expect(await page.getByText('Earned').count()).toBe(0);
    await shoot(page, 'tag-overview');

    await page.getByRole('link', { name: 'Settings' }).click();
    await page.getByPlaceholder('Tag name').fill('critical');
    await page.getByRole('button', { name: 'Color #ef4444' }).click();
    await page.getByRole('button', { name: 'Save changes' }).click();
    await toast(page, 'Tag updated');
    await page.getByRole('heading', { name: 'critical' }).waitFor();

    await page.getByRole('button', { name: 'Delete', exact: true }).click();
    const typed = page.getByRole('dialog', { name: 'Delete tag' });
    await typed.getByText('This action cannot be undone. The tag will be removed from all time entries.').waitFor();
    const field = typed.getByLabel('Type "critical" to confirm');
    await field.fill('Critical');
    expect(await typed.getByRole('button', { name: 'Delete tag' }).isDisabled()).toBe(true);
    await field.fill('critical');
    await typed.getByRole('button', { name: 'Delete tag' }).click();
    await toast(page, 'Tag deleted');
    await page.waitForURL((url) => url.pathname === '/tags');
    await page.getByText('No tags yet').waitFor();
  });
});

describe('workspace settings', () => {
  it('opens a personal workspace on its rates, sets the currency and a default rate', async () => {
    const { page } = await signedIn();
    await page.goto('/workspace/settings');
    await page.waitForURL((url) => url.pathname === '/workspace/settings/rates');
    await page.getByRole('heading', { name: 'Workspace settings' }).waitFor();
    const tabs = page.getByRole('navigation', { name: 'Sections' }).getByRole('link');
    expect(await tabs.allTextContents()).toEqual(
      ['Rates', 'Activity', 'Webhooks'].map((t) => expect.stringContaining(t)),
    );
    expect(await tabs.first().getAttribute('aria-current')).toBe('page');
    await page.getByText('No rates configured yet.').waitFor();

    // The symbol follows the choice before it is saved.
    const save = page.getByRole('button', { name: 'Save', exact: true });
    expect(await save.isDisabled()).toBe(true);
    await page.getByRole('combobox', { name: 'Currency' }).click();
    await page.getByRole('option', { name: 'EUR (€)' }).click();
    await page.getByText('€', { exact: true }).waitFor();
    await save.click();
    await toast(page, 'Currency updated');
    expect(await save.isDisabled()).toBe(true);

    await page.getByRole('spinbutton', { name: 'Default hourly rate' }).fill('50');
    await page.getByRole('button', { name: 'Add', exact: true }).click();
    await toast(page, 'Rate added');
    await page.getByText('€50.00/hr', { exact: true }).waitFor();
    await shoot(page, 'workspace-rates');
    await page.getByRole('button', { name: /^Delete rate €50.00\/hr/ }).click();
    await toast(page, 'Rate deleted');
    await page.getByText('No rates configured yet.').waitFor();

    await page.reload();
    expect(await page.getByRole('combobox', { name: 'Currency' }).textContent()).toContain('EUR');
  });
});

describe('a team workspace', () => {
  it('refreshes the list and its figures on a switch, and opens its settings on the team tabs', async () => {
    const s = await signedIn();
    const { page } = s;
    const team = await created<{ id: string }>(s.post('/api/workspaces', { name: 'Orbit Team', slug: 'orbit-team' }));
    const launch = await created<{ id: string }>(s.post('/api/projects', { name: 'Launch' }, team.id));
    const end = Date.now() - 60_000;
    await created(
      s.post(
        '/api/time-entries',
        {
          description: 'Countdown',
          projectId: launch.id,
          tagIds: [],
          billable: false,
          startTime: new Date(end - 3_600_000).toISOString(),
          endTime: new Date(end).toISOString(),
        },
        team.id,
      ),
    );

    await page.goto('/projects');
    await page.getByText('No projects yet').waitFor();
    await page.getByRole('button', { name: /^Workspace: / }).click();
    await page.getByRole('menuitemcheckbox', { name: 'Orbit Team' }).click();
    const list = page.getByRole('list', { name: 'Projects' });
    await list.getByRole('link', { name: /^Launch 1h 0m total/ }).waitFor();

    // A team workspace opens on its general tab, with the rates among its tabs.
    await page.goto('/workspace/settings');
    await page.getByRole('heading', { name: 'General', exact: true }).waitFor();
    expect(path(page)).toBe('/workspace/settings');
    const tabs = page.getByRole('navigation', { name: 'Sections' }).getByRole('link');
    await tabs.first().waitFor();
    expect(await tabs.allTextContents()).toEqual(
      ['General', 'Rates', 'Members', 'Invitations', 'Activity', 'Webhooks', 'Danger zone'].map((t) =>
        expect.stringContaining(t),
      ),
    );
    await tabs.filter({ hasText: 'Rates' }).click();
    await page.waitForURL((url) => url.pathname === '/workspace/settings/rates');
    await page.getByText('No rates configured yet.').waitFor();
  });
});
