import { describe, expect, it } from 'vitest';
import { groupByDay, groupKey } from './grouping';
import type { EntryLink, TimeEntry } from './types';

let serial = 0;
function entry(start: string, end: string | null, extra: Partial<TimeEntry> & { tags?: string[] } = {}): TimeEntry {
  const { tags = [], ...rest } = extra;
  serial += 1;
  return {
    id: `e${serial}`,
    description: 'Writing',
    startTime: start,
    endTime: end,
    duration: end ? (Date.parse(end) - Date.parse(start)) / 1000 : null,
    projectId: 'p1',
    project: { id: 'p1', name: 'Book', color: '#123456' },
    billable: true,
    timeEntryTags: tags.map((id) => ({ tagId: id, tag: { id, name: id, color: null } })),
    links: [],
    ...rest,
  };
}

const link = (instanceId: string, issue: string, activityId?: number): EntryLink => ({
  instanceId,
  externalIssueId: issue,
  activityId,
});

// Times are UTC; the tests run in Europe/Prague (UTC+1 in March).
describe('folding like entries', () => {
  it.each<[string, Partial<TimeEntry> & { tags?: string[] }, Partial<TimeEntry> & { tags?: string[] }, boolean]>([
    ['tags in another order', { tags: ['a', 'b'] }, { tags: ['b', 'a'] }, true],
    ['other tags', { tags: ['a'] }, { tags: ['a', 'b'] }, false],
    ['null and empty description', { description: null }, { description: '' }, true],
    ['billable missing and true', { billable: undefined }, { billable: true }, true],
    ['billable missing and false', { billable: undefined }, { billable: false }, false],
    ['no project and another project', { projectId: null }, { projectId: 'p2' }, false],
    ['other issue links', { links: [link('i1', '10')] }, { links: [link('i1', '11')] }, false],
    [
      'same links in another order',
      { links: [link('i1', '1'), link('i2', '2')] },
      { links: [link('i2', '2'), link('i1', '1')] },
      true,
    ],
    ['a link with and without activity', { links: [link('i1', '1', 9)] }, { links: [link('i1', '1')] }, false],
    ['description case matters', { description: 'writing' }, { description: 'Writing' }, false],
  ])('%s → folded: %s', (_name, a, b, folded) => {
    const first = entry('2026-03-09T08:00:00Z', '2026-03-09T09:00:00Z', a);
    const second = entry('2026-03-09T10:00:00Z', '2026-03-09T10:30:00Z', b);
    expect(groupKey(first) === groupKey(second)).toBe(folded);
    expect(groupByDay([second, first], {})[0]!.groups).toHaveLength(folded ? 1 : 2);
  });
});

describe('day blocks', () => {
  const late = entry('2026-03-09T23:15:00Z', '2026-03-10T00:15:00Z', { description: 'Late' }); // 10 March local
  const b = entry('2026-03-09T12:00:00Z', '2026-03-09T13:00:00Z');
  const c = entry('2026-03-09T10:00:00Z', '2026-03-09T10:30:00Z', { description: 'Mail' });
  const a = entry('2026-03-09T08:00:00Z', '2026-03-09T09:15:00Z');
  const running = entry('2026-03-09T23:45:00Z', null, { description: 'Late' });

  it('splits by local day in the order received and folds within the day', () => {
    const days = groupByDay([running, late, b, c, a], {});
    expect(days.map((d) => d.dayKey)).toEqual(['2026-03-10', '2026-03-09']);
    const [tenth, ninth] = days;
    expect(tenth!.groups).toHaveLength(1);
    expect(tenth!.groups[0]).toMatchObject({
      stableKey: `${running.id},${late.id}`,
      duration: 3600,
      earliestStart: late.startTime,
      latestEnd: late.endTime,
    });
    expect(ninth!.groups.map((g) => g.stableKey)).toEqual([`${b.id},${a.id}`, c.id]);
    expect(ninth!.groups[0]).toMatchObject({ duration: 3600 + 4500, earliestStart: a.startTime, latestEnd: b.endTime });
    expect(ninth!.total).toBe(3600 + 1800 + 4500);
    expect(ninth!.date).toBe(b.startTime);
  });

  it('takes the service total of a day over the sum of its shown entries', () => {
    const days = groupByDay([b, c], { '2026-03-09': 99_999, '2026-03-01': 5 });
    expect(days).toHaveLength(1);
    expect(days[0]!.total).toBe(99_999);
  });

  it('a group with only running members has no end, and missing durations count 0', () => {
    const open = entry('2026-03-09T08:00:00Z', null);
    const days = groupByDay([{ ...open, duration: undefined }], {});
    expect(days[0]!.groups[0]!.latestEnd).toBeNull();
    expect(days[0]!.total).toBe(0);
  });
});
