// Entry rows linked to a real Redmine: the link panel of a single row and of a group, the two
// mapping prompts, and the time a saved finished entry sends to the tracker.
import { describe, expect, inject, it } from 'vitest';
import type { Locator, Page } from 'playwright-core';
import { sharedBrowser } from './browser';
import { json, row, seedEntry, signedIn, toast, type Signed } from './journey';

const shots = process.env.E2E_SCREENSHOTS;

const browser = sharedBrowser();

interface Link {
  instanceId: string;
  externalIssueId: string;
  activityId: number | null;
  pushedAt: string | null;
}
interface Entry {
  id: string;
  description: string | null;
  projectId: string | null;
  timeEntryTags: { tagId?: string; tag: { id: string; name: string } }[];
  links?: Link[];
}
interface RedmineTime {
  hours: number;
  comments: string;
  activity: { id: number };
  issue?: { id: number };
}

const redmine = () => inject('redmine');
const unique = (what: string) => `${what} ${Date.now().toString(36)}${Math.random().toString(36).slice(2, 6)}`;

/** Connects the workspace to the journeys' Redmine and returns the instance. */
async function connect(s: Signed): Promise<string> {
  const answer = await json<{ ok: boolean; instanceId?: string; error?: string }>(
    s.api.post('/api/integrations', {
      integrationId: 'redmine',
      name: 'Team Redmine',
      enabled: true,
      settings: { url: redmine().url, apiKey: redmine().apiKey },
    }),
  );
  expect(answer).toMatchObject({ ok: true });
  return answer.instanceId!;
}

async function entries(s: Signed): Promise<Entry[]> {
  return (await json<{ entries: Entry[] }>(s.api.get('/api/time-entries'))).entries;
}

async function redmineTimes(issueId: number): Promise<RedmineTime[]> {
  const r = await fetch(`${redmine().url}/time_entries.json?issue_id=${issueId}&limit=100`, {
    headers: { 'X-Redmine-API-Key': redmine().apiKey },
  });
  expect(r.status).toBe(200);
  return ((await r.json()) as { time_entries: RedmineTime[] }).time_entries;
}

async function pickIssue(panel: Locator, page: Page, query: string, issue: RegExp) {
  await panel.getByRole('combobox', { name: 'Search issues' }).fill(query);
  await page.getByRole('option', { name: issue }).click();
}

async function shoot(page: Page, name: string) {
  if (shots) await page.screenshot({ path: `${shots}/${name}.png`, fullPage: false });
}

describe('entry link panel', () => {
  it('links an issue with an activity, maps the activity to a new tag and pushes the time', async () => {
    const s = await signedIn(browser());
    await connect(s);
    const description = unique('Login timeout fix');
    await seedEntry(s, { description, startTime: s.today(9, 0), endTime: s.today(10, 30) });
    const { page } = s;
    await page.goto('/');

    const entry = row(page, description);
    const plug = entry.getByRole('button', { name: 'Link issues' });
    await expect.poll(() => plug.getAttribute('aria-expanded')).toBe('false');
    await plug.click();
    await expect.poll(() => plug.getAttribute('aria-expanded')).toBe('true');
    const panel = entry.getByRole('group', { name: 'Team Redmine' });
    await pickIssue(panel, page, 'timeout', /#1 Login page timeout on slow networks/);
    await entry.getByRole('list', { name: 'Linked issues' }).getByText('#1 Login page timeout').waitFor();
    // Alpha has no local project yet: the row asks, and closing leaves the project as it was.
    await panel.getByText('"Alpha" is not mapped.').waitFor();
    await shoot(page, 'panel-project-prompt');
    await panel.getByRole('button', { name: 'Close project mapping' }).click();
    await panel.getByText('"Alpha" is not mapped.').waitFor({ state: 'detached' });

    await panel.getByRole('combobox', { name: 'Activity' }).click();
    await page.getByRole('option', { name: 'Development' }).click();
    await panel.getByText('"Development" has no tag mapping.').waitFor();
    await shoot(page, 'panel-activity-prompt');
    await panel.getByRole('button', { name: 'Create "Development"' }).click();
    await entry.getByRole('button', { name: 'Tags: Development' }).waitFor();
    await panel.getByText('"Development" has no tag mapping.').waitFor({ state: 'detached' });

    // The saved finished entry sent its 1.5 hours under Development to issue 1.
    await expect
      .poll(async () => (await redmineTimes(1)).filter((t) => t.comments === description))
      .toEqual([expect.objectContaining({ hours: 1.5, activity: expect.objectContaining({ id: 9 }) })]);
    await entry.getByLabel('pushed').waitFor();

    const stored = (await entries(s)).find((e) => e.description === description)!;
    expect(stored.timeEntryTags.map((t) => t.tag.name)).toEqual(['Development']);
    expect(stored.links).toEqual([expect.objectContaining({ externalIssueId: '1', activityId: 9 })]);
    const tagId = stored.timeEntryTags[0]!.tag.id;
    const list = await json<{ id: string; instances: { tagMappings: Record<string, string> }[] }[]>(
      s.api.get('/api/integrations'),
    );
    expect(list.find((a) => a.id === 'redmine')!.instances[0]!.tagMappings).toEqual({ [tagId]: '9' });

    // Saving again pushes nothing twice.
    await entry
      .getByRole('button', { name: 'Non-billable' })
      .or(entry.getByRole('button', { name: 'Billable' }))
      .click();
    await toast(page, 'Entry updated');
    expect((await redmineTimes(1)).filter((t) => t.comments === description)).toHaveLength(1);

    // Removing the link from its chip.
    await entry.getByRole('button', { name: /^Remove link #1/ }).click();
    await entry.getByRole('list', { name: 'Linked issues' }).waitFor({ state: 'detached' });
    await expect.poll(async () => (await entries(s)).find((e) => e.description === description)!.links).toEqual([]);
  });

  it('sets the row project from a mapped tracker project, and maps an unmapped one by creating it', async () => {
    const s = await signedIn(browser());
    const instanceId = await connect(s);
    const local = await json<{ id: string }>(s.api.post('/api/projects', { name: 'Alpha work', color: '#22c55e' }));
    const origin = new URL(inject('baseURL')).origin;
    const patched = await s.page.context().request.patch(`/api/integrations/${instanceId}/project-mappings`, {
      data: { projectMappings: { '1': local.id } },
      headers: { Origin: origin },
    });
    expect(patched.status()).toBeLessThan(300);
    const mapped = unique('Export work');
    const unmapped = unique('Beta work');
    await seedEntry(s, { description: mapped, startTime: s.today(8, 0), endTime: s.today(8, 30) });
    await seedEntry(s, { description: unmapped, startTime: s.today(7, 0), endTime: s.today(7, 30) });
    const { page } = s;
    await page.goto('/');

    const first = row(page, mapped);
    await first.getByRole('button', { name: 'Link issues' }).click();
    await pickIssue(first.getByRole('group', { name: 'Team Redmine' }), page, 'export', /#2 Add CSV export/);
    await first.getByRole('button', { name: 'Project: Alpha work' }).waitFor();
    await expect.poll(async () => (await entries(s)).find((e) => e.description === mapped)!.projectId).toBe(local.id);

    // Beta (tracker project 2) has no mapping: "Create" makes the project, maps it and sets it.
    const second = row(page, unmapped);
    await second.getByRole('button', { name: 'Link issues' }).click();
    const panel = second.getByRole('group', { name: 'Team Redmine' });
    await pickIssue(panel, page, 'mobile', /#6 Mobile layout breaks/);
    await panel.getByRole('button', { name: 'Create "Beta"' }).click();
    await second.getByRole('button', { name: 'Project: Beta' }).waitFor();
    const beta = (await json<{ id: string; name: string }[]>(s.api.get('/api/projects'))).find(
      (p) => p.name === 'Beta',
    )!;
    await expect.poll(async () => (await entries(s)).find((e) => e.description === unmapped)!.projectId).toBe(beta.id);
    const list = await json<{ id: string; instances: { projectMappings: Record<string, string> }[] }[]>(
      s.api.get('/api/integrations'),
    );
    expect(list.find((a) => a.id === 'redmine')!.instances[0]!.projectMappings).toEqual({
      '1': local.id,
      '2': beta.id,
    });

    // Their links have no activity, so their time is not pushed yet: both rows open with the panel.
    await page.reload();
    for (const description of [mapped, unmapped])
      await expect
        .poll(() => row(page, description).getByRole('button', { name: 'Link issues' }).getAttribute('aria-expanded'))
        .toBe('true');
  });

  it('links every entry of a group and takes the chips from its first entry', async () => {
    const s = await signedIn(browser());
    const instanceId = await connect(s);
    const description = unique('Invoice rendering');
    await seedEntry(s, { description, startTime: s.today(9, 0), endTime: s.today(9, 30) });
    await seedEntry(s, { description, startTime: s.today(10, 0), endTime: s.today(10, 45) });
    const { page } = s;
    await page.goto('/');

    const group = page.getByRole('group', { name: `Group of 2 entries: ${description}` });
    await group.getByRole('button', { name: 'Link issues' }).click();
    const panel = group.getByRole('group', { name: 'Team Redmine' });
    await pickIssue(panel, page, 'invoice', /#3 Refactor invoice rendering/);
    await group.getByRole('list', { name: 'Linked issues' }).getByText('#3 Refactor invoice rendering').waitFor();
    await toast(page, '2 entries updated');
    // No prompts in a group, although Alpha is not mapped.
    expect(await panel.getByText('"Alpha" is not mapped.').count()).toBe(0);

    await panel.getByRole('combobox', { name: 'Activity' }).click();
    await page.getByRole('option', { name: 'Design' }).click();
    await expect
      .poll(async () =>
        (await entries(s))
          .filter((e) => e.description === description)
          .map((e) => e.links?.map((l) => [l.instanceId, l.externalIssueId, l.activityId])),
      )
      .toEqual([[[instanceId, '3', 8]], [[instanceId, '3', 8]]]);
    expect(await panel.getByText('has no tag mapping.').count()).toBe(0);
    await expect
      .poll(async () =>
        (await redmineTimes(3))
          .filter((t) => t.comments === description)
          .map((t) => t.hours)
          .sort(),
      )
      .toEqual([0.5, 0.75]);

    await group.getByRole('button', { name: /^Remove link #3/ }).click();
    await expect
      .poll(async () => (await entries(s)).filter((e) => e.description === description).map((e) => e.links))
      .toEqual([[], []]);
  });

  it('shows the panel and its prompts on a narrow window', async () => {
    const s = await signedIn(browser(), inject('baseURL'), 420);
    await connect(s);
    const description = unique('Narrow');
    await seedEntry(s, { description, startTime: s.today(9, 0), endTime: s.today(9, 15) });
    const { page } = s;
    await page.goto('/');
    const entry = row(page, description);
    await entry.getByRole('button', { name: 'Link issues' }).click();
    const panel = entry.getByRole('group', { name: 'Team Redmine' });
    await pickIssue(panel, page, 'timeout', /#1 Login page timeout/);
    await panel.getByText('"Alpha" is not mapped.').waitFor();
    await panel.getByRole('combobox', { name: 'Activity' }).click();
    await page.getByRole('option', { name: 'Design' }).click();
    await panel.getByText('"Design" has no tag mapping.').waitFor();
    await panel.getByRole('button', { name: 'Create "Design"' }).scrollIntoViewIfNeeded();
    await shoot(page, 'panel-narrow');
    // Nothing of the row or its panel runs off the window.
    for (const part of [panel, entry.getByRole('button', { name: 'Delete entry' })]) {
      const box = await part.boundingBox();
      expect(box!.x + box!.width).toBeLessThanOrEqual(420);
    }
  });

  it('maps the tracker project of an issue picked on the timer by creating the project', async () => {
    const s = await signedIn(browser());
    await connect(s);
    const { page } = s;
    await page.goto('/');
    const section = page.getByRole('region', { name: 'Issue links' }).first();
    await page.getByRole('button', { name: 'Team Redmine' }).first().click();
    await pickIssue(section, page, 'timeout', /#1 Login page timeout/);
    await section.getByText('"Alpha" is not mapped.').waitFor();
    await shoot(page, 'timer-project-prompt');
    await section.getByRole('button', { name: 'Create "Alpha"' }).click();
    await page.getByRole('button', { name: 'Project: Alpha' }).first().waitFor();
    await section.getByText('"Alpha" is not mapped.').waitFor({ state: 'detached' });
    const alpha = (await json<{ id: string; name: string }[]>(s.api.get('/api/projects'))).find(
      (p) => p.name === 'Alpha',
    )!;
    const list = await json<{ id: string; instances: { projectMappings: Record<string, string> }[] }[]>(
      s.api.get('/api/integrations'),
    );
    expect(list.find((a) => a.id === 'redmine')!.instances[0]!.projectMappings).toEqual({ '1': alpha.id });

    // The pending link and the mapped project go with the started timer.
    await page.getByRole('button', { name: 'Start timer', exact: true }).click();
    await page.getByRole('button', { name: 'Stop timer' }).waitFor();
    await expect
      .poll(async () => {
        const current = await json<Entry>(s.api.get('/api/time-entries/current'));
        return [current.projectId, current.links?.map((l) => l.externalIssueId)];
      })
      .toEqual([alpha.id, ['1']]);
    await page.getByRole('button', { name: 'Stop timer' }).click();
    await page.getByRole('button', { name: 'Start timer', exact: true }).waitFor();
  });
});
