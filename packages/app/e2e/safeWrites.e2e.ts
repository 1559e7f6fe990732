// A running timer keeps its data whatever the person looks at, creates happen once however fast
// the button is pressed, and a discarded timer or deleted entries can be taken back.
import { describe, expect, it } from 'vitest';
import type { Request } from 'playwright-core';
import { sharedBrowser } from './browser';
import { json, seedEntry, signedIn, toast } from './journey';

const browser = sharedBrowser();

interface Entry {
  id: string;
  description: string | null;
  startTime: string;
  endTime: string | null;
  projectId: string | null;
  billable: boolean;
  timeEntryTags: { tag: { id: string } }[];
}

const tagsOf = (e: Entry) => e.timeEntryTags.map((t) => t.tag.id).sort();

describe('writes a person did not ask for', () => {
  it('never touches the running entry on a workspace switch, creates once, and undoes a discard or a delete', async () => {
    const s = await signedIn(browser());
    const { page, api } = s;
    const project = await json<{ id: string }>(api.post('/api/projects', { name: 'Acme Website' }));
    const tag = await json<{ id: string }>(api.post('/api/tags', { name: 'design' }));
    await json(api.post('/api/workspaces', { name: 'Studio', slug: `studio-${Date.now()}` }));
    // A timer started through the service, as another device would; answers the running entry.
    const startElsewhere = async (description: string) => {
      await json(
        api.post('/api/time-entries/start', { description, projectId: project.id, tagIds: [tag.id], billable: false }),
      );
      return json<Entry>(api.get('/api/time-entries/current'));
    };
    const running = await startElsewhere('Homepage');

    // Every write of the running entry the page sends is recorded.
    const writes: Request[] = [];
    page.on('request', (r) => {
      if (r.method() === 'PUT' && r.url().includes(`/api/time-entries/${running.id}`)) writes.push(r);
    });

    await page.goto('/');
    await page.getByRole('button', { name: 'Stop timer' }).waitFor();
    // The description field has the focus when the switch is made.
    await page.getByRole('region', { name: 'Timer' }).getByLabel('Description').click();
    await page.getByRole('button', { name: /^Workspace: / }).click();
    const reloaded = page.waitForResponse((r) => r.url().endsWith('/api/projects') && r.status() === 200);
    await page.getByRole('menuitemcheckbox', { name: 'Studio' }).click();
    await reloaded;
    await page.getByRole('button', { name: 'Workspace: Studio' }).waitFor();
    // Away and back: the bar is built again, and it saves on leaving.
    await page.getByRole('link', { name: 'Calendar' }).first().click();
    await page.waitForURL('**/calendar');
    await page.getByRole('link', { name: 'Timer' }).first().click();
    await page.getByRole('button', { name: 'Stop timer' }).click();
    await toast(page, 'Timer stopped');

    const { entries } = await json<{ entries: Entry[] }>(api.get('/api/time-entries?limit=5'));
    const stopped = entries.find((e) => e.id === running.id)!;
    expect(stopped.endTime).not.toBeNull();
    expect(stopped.projectId).toBe(project.id);
    expect(tagsOf(stopped)).toEqual([tag.id]);
    expect(stopped.billable).toBe(false);
    expect(stopped.description).toBe('Homepage');
    expect(writes.map((w) => w.postData())).toEqual([]);

    // Double actions: the picker's create item pressed twice makes one project, and the service
    // refuses a second tag of the same name.
    await page.getByRole('button', { name: /^Workspace: / }).click();
    await page.getByRole('menuitemcheckbox', { name: 'Tess Timer' }).first().click();
    await page.getByRole('button', { name: /^Workspace: Tess/ }).waitFor();
    await page
      .getByRole('region', { name: 'Timer' })
      .getByLabel(/^Project: /)
      .click();
    await page.getByPlaceholder('Search projects').fill('Brand new');
    await page.getByRole('option', { name: /Brand new/ }).dblclick();
    await expect
      .poll(async () => (await json<{ name: string }[]>(api.get('/api/projects'))).map((p) => p.name).sort())
      .toEqual(['Acme Website', 'Brand new']);
    await page.waitForTimeout(500);
    expect((await json<{ name: string }[]>(api.get('/api/projects'))).length).toBe(2);
    const again = await api.post('/api/tags', { name: ' Design ' });
    expect(again.status()).toBe(409);
    expect(((await again.json()) as { statusMessage: string }).statusMessage).toBe(
      'A tag named "design" already exists.',
    );

    // Discard, then Undo: the same timer is back, with everything it had.
    await page.keyboard.press('Escape');
    const discarded = await startElsewhere('Client call');
    await page.reload();
    await page.getByRole('button', { name: 'Discard timer' }).click();
    await toast(page, 'Timer discarded');
    expect(await json(api.get('/api/time-entries/current'))).toBeNull();
    await page.getByRole('button', { name: 'Undo' }).click();
    await page.getByRole('button', { name: 'Stop timer' }).waitFor();
    const back = await json<Entry>(api.get('/api/time-entries/current'));
    expect([back.description, back.startTime, back.projectId, tagsOf(back), back.billable]).toEqual([
      'Client call',
      discarded.startTime,
      project.id,
      [tag.id],
      false,
    ]);

    // Deleting entries in bulk (a folded group) offers Undo as well.
    await page.getByRole('button', { name: 'Stop timer' }).click();
    await toast(page, 'Timer stopped');
    const workshop = { description: 'Workshop', projectId: project.id, tagIds: [tag.id], billable: true };
    await seedEntry(s, { ...workshop, startTime: s.today(7, 0), endTime: s.today(7, 45) });
    await seedEntry(s, { ...workshop, startTime: s.today(8, 0), endTime: s.today(8, 30) });
    await page.reload();
    const group = page.getByRole('group', { name: 'Group of 2 entries: Workshop' });
    await group.getByRole('button', { name: 'Delete entries' }).click();
    await page.getByRole('dialog', { name: 'Delete entries' }).getByRole('button', { name: 'Delete' }).click();
    await toast(page, '2 entries deleted');
    await page.getByRole('button', { name: 'Undo' }).click();
    await toast(page, '2 entries restored');
    await group.waitFor();
    const after = await json<{ entries: Entry[] }>(api.get('/api/time-entries?limit=10'));
    const restored = after.entries
      .filter((e) => e.description === 'Workshop')
      .map((e) => [e.startTime, e.endTime, e.projectId, tagsOf(e), e.billable]);
    expect(restored.sort()).toEqual([
      [s.today(7, 0), s.today(7, 45), project.id, [tag.id], true],
      [s.today(8, 0), s.today(8, 30), project.id, [tag.id], true],
    ]);
  });
});
