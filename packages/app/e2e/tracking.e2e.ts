import { describe, expect, it } from 'vitest';
import { sharedBrowser } from './browser';
import { json, row, seedEntry, signedIn as signedInAs, toast } from './journey';

const browser = sharedBrowser();

const signedIn = () => signedInAs(browser());

describe('the timer bar', () => {
  it('starts with description, project and tags, counts in pill and bar, and lists the stopped entry under Today', async () => {
    const s = await signedIn();
    const project = await json<{ id: string }>(s.api.post('/api/projects', { name: 'Website', color: '#3b82f6' }));
    const tag = await json<{ id: string }>(s.api.post('/api/tags', { name: 'design', color: '#f59e0b' }));
    const { page } = s;
    await page.goto('/');
    await page.getByRole('heading', { name: 'Entries' }).waitFor();
    await page.getByText('No time entries yet').waitFor();

    await page.getByRole('combobox', { name: 'Description' }).fill('Draw the landing page');
    await page.getByRole('button', { name: 'Project: No project' }).click();
    await page.getByRole('option', { name: 'Website' }).click();
    await page.getByRole('button', { name: 'Tags', exact: true }).click();
    await page.getByRole('option', { name: 'design' }).click();
    await page.keyboard.press('Escape');
    await page.getByRole('button', { name: 'Start timer', exact: true }).click();

    const pill = page.getByRole('link', { name: /^Timer running: / });
    await pill.waitFor();
    // Both clocks count on their own: wait until each shows a second gone by.
    await page.getByRole('link', { name: /^Timer running: 00:00:0[1-9]/ }).waitFor();
    await page
      .getByRole('timer', { name: 'Elapsed time' })
      .filter({ hasText: /00:00:0[1-9]/ })
      .waitFor();

    await page.getByRole('button', { name: 'Stop timer' }).click();
    await toast(page, 'Timer stopped');
    await page.getByRole('button', { name: 'Quick start timer' }).waitFor();
    const today = page.getByRole('region', { name: 'Today' });
    await today.getByRole('group', { name: 'Entry: Draw the landing page' }).waitFor();
    await today.getByRole('button', { name: 'Project: Website' }).waitFor();
    expect(await page.getByRole('combobox', { name: 'Description' }).inputValue()).toBe('');

    const list = await json<{
      entries: { description: string; projectId: string; timeEntryTags: { tagId: string }[]; endTime: string }[];
    }>(s.api.get('/api/time-entries'));
    expect(list.entries).toHaveLength(1);
    expect(list.entries[0]).toMatchObject({ description: 'Draw the landing page', projectId: project.id });
    expect(list.entries[0]!.timeEntryTags.map((t) => t.tagId)).toEqual([tag.id]);
    expect(list.entries[0]!.endTime).not.toBeNull();
  });

  it('starts from the header pill and corrects the start time to 930 while running', async () => {
    const s = await signedIn();
    const { page } = s;
    await page.goto('/');
    await page.getByRole('heading', { name: 'Entries' }).waitFor();
    await page.getByRole('button', { name: 'Quick start timer' }).click();
    await page.getByRole('link', { name: /^Timer running: / }).waitFor();
    await page.getByRole('button', { name: 'Stop timer' }).waitFor();

    await page.getByRole('button', { name: 'Change start time' }).click();
    const field = page.getByLabel('Started at');
    await field.fill('930');
    await field.press('Enter');
    await page.getByRole('button', { name: 'Change start time' }).filter({ hasText: /09:30/ }).waitFor();
    // About two and a half hours have now gone by, on the bar and in the pill.
    await page
      .getByRole('timer', { name: 'Elapsed time' })
      .filter({ hasText: /^\s*0[2-3]:/ })
      .waitFor();
    await page.getByRole('link', { name: /^Timer running: 0[2-3]:/ }).waitFor();

    const current = await json<{ startTime: string }>(s.api.get('/api/time-entries/current'));
    expect(current.startTime).toBe(s.today(9, 30).replace(/\.\d{3}Z$/, '.000Z'));

    // A start in the future is refused and the old start shows again.
    await page.getByRole('button', { name: 'Change start time' }).click();
    await field.fill('2359');
    await field.press('Enter');
    expect(await field.inputValue()).toBe('09:30');
  });
});

describe('the entry list', () => {
  it('keeps an end earlier than the start with its reason until Escape, sending nothing, and saves a typed duration', async () => {
    const s = await signedIn();
    const project = await json<{ id: string }>(s.api.post('/api/projects', { name: 'Planning', color: '#10b981' }));
    await seedEntry(s, { description: 'Plan sprint', startTime: s.today(10, 0), endTime: s.today(11, 0) });
    const { page } = s;
    const puts: string[] = [];
    page.on('request', (r) => {
      if (r.method() === 'PUT') puts.push(r.url());
    });
    await page.goto('/');
    const entry = row(page, 'Plan sprint');
    const end = entry.getByLabel('End time');
    await end.fill('0900');
    await end.press('Enter');
    // Refused: the typed time stays with the reason beside it until Escape gives it up.
    await entry.getByRole('alert').getByText('End must be after start').waitFor();
    expect(await end.inputValue()).toBe('0900');
    await end.press('Escape');
    await expect.poll(() => end.inputValue()).toBe('11:00');

    const duration = entry.getByLabel('Duration');
    await duration.fill('1:30');
    await duration.press('Enter');
    await toast(page, 'Entry updated');
    await expect.poll(() => entry.getByLabel('End time').inputValue()).toBe('11:30');
    expect(puts).toHaveLength(1);
    let list = await json<{ entries: { endTime: string; duration: number }[] }>(s.api.get('/api/time-entries'));
    expect(list.entries[0]).toMatchObject({ endTime: s.today(11, 30), duration: 5400 });

    // The row's project picker is built on first use and saves the pick with the times kept.
    await entry.getByRole('button', { name: 'Project: No project' }).click();
    await page.getByRole('option', { name: 'Planning' }).click();
    await expect.poll(() => puts.length).toBe(2);
    await entry.getByText('Planning', { exact: true }).waitFor();
    // The row shows the pick at once; the stored entry follows when the PUT has been answered.
    await expect
      .poll(async () => {
        list = await json(s.api.get('/api/time-entries'));
        return list.entries[0];
      })
      .toMatchObject({ projectId: project.id, endTime: s.today(11, 30), duration: 5400 });
  });

  it('continues, duplicates into a folded group, and deletes with confirmation', async () => {
    const s = await signedIn();
    await seedEntry(s, { description: 'Write docs', startTime: s.today(8, 0), endTime: s.today(9, 0) });
    await seedEntry(s, { description: 'Review', startTime: s.today(9, 0), endTime: s.today(9, 45) });
    const { page } = s;
    await page.goto('/');

    await row(page, 'Write docs').getByRole('button', { name: 'Continue entry' }).click();
    await toast(page, 'Timer started');
    await page.getByRole('button', { name: 'Stop timer' }).waitFor();
    expect(await page.getByRole('combobox', { name: 'Description' }).inputValue()).toBe('Write docs');
    const current = await json<{ description: string }>(s.api.get('/api/time-entries/current'));
    expect(current.description).toBe('Write docs');
    await page.getByRole('button', { name: 'Stop timer' }).click();
    await toast(page, 'Timer stopped');

    // The continued entry and the first one are alike: one group row with a count badge.
    const group = page.getByRole('group', { name: 'Group of 2 entries: Write docs' });
    await group.waitFor();
    await group.getByRole('button', { name: /^2 entries/ }).click();
    await expect.poll(() => row(page, 'Write docs').count()).toBe(2);

    await row(page, 'Review').getByRole('button', { name: 'Duplicate entry' }).click();
    await toast(page, 'Entry duplicated');
    await page.getByRole('group', { name: 'Group of 2 entries: Review' }).waitFor();

    await group.getByRole('button', { name: 'Delete entries' }).click();
    const dialog = page.getByRole('dialog', { name: 'Delete entries' });
    await dialog.getByText('Are you sure you want to delete 2 time entries?').waitFor();
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await dialog.waitFor({ state: 'hidden' });
    await group.waitFor();
    expect((await json<{ total: number }>(s.api.get('/api/time-entries'))).total).toBe(4);

    await group.getByRole('button', { name: 'Delete entries' }).click();
    await dialog.getByRole('button', { name: 'Delete' }).click();
    await toast(page, '2 entries deleted');
    await group.waitFor({ state: 'detached' });

    await page
      .getByRole('group', { name: 'Group of 2 entries: Review' })
      .getByRole('button', { name: /^2 entries/ })
      .click();
    await row(page, 'Review').first().getByRole('button', { name: 'Delete entry' }).click();
    const single = page.getByRole('dialog', { name: 'Delete entry' });
    await single.getByText('Are you sure you want to delete this time entry?').waitFor();
    await single.getByRole('button', { name: 'Delete' }).click();
    await toast(page, 'Entry deleted');
    await row(page, 'Review').waitFor();
    const list = await json<{ entries: { description: string }[]; total: number }>(s.api.get('/api/time-entries'));
    expect(list.entries.map((e) => e.description)).toEqual(['Review']);
  });

  it('shows page 1 of the new size after the page size changes on page 3', async () => {
    const s = await signedIn();
    const start = Date.parse(s.today(0, 0)) - 200 * 3_600_000;
    await Promise.all(
      Array.from({ length: 130 }, (_, i) =>
        seedEntry(s, {
          description: `Task ${i + 1}`,
          startTime: new Date(start + i * 3_600_000).toISOString(),
          endTime: new Date(start + i * 3_600_000 + 1_800_000).toISOString(),
        }),
      ),
    );
    const { page } = s;
    await page.goto('/');
    const pager = page.getByRole('navigation', { name: 'Pages' });
    await pager.getByRole('button', { name: 'Page 3' }).click();
    await row(page, 'Task 30').waitFor();
    expect(await page.getByRole('group', { name: /^Entry: Task / }).count()).toBe(30);

    await pager.getByRole('combobox', { name: 'Entries per page' }).click();
    await page.getByRole('option', { name: '100' }).click();
    await row(page, 'Task 130').waitFor();
    await expect.poll(() => page.getByRole('group', { name: /^Entry: Task / }).count()).toBe(100);
    expect(await pager.getByRole('button', { name: 'Page 1' }).getAttribute('aria-current')).toBe('page');
    expect(await pager.getByRole('button', { name: 'Page 3' }).count()).toBe(0);
  });
});
