import { describe, expect, it } from 'vitest';
import type { TimeEntry } from '@/tracking/types';
import {
  filterReportEntries,
  presetRange,
  rangeDays,
  recomputeReport,
  reportQuery,
  sharePercent,
  type RangePreset,
} from './filters';

const project = (id: string) => ({ id, name: id.toUpperCase(), color: `#${id}${id}${id}` });
const tag = (id: string) => ({ tagId: id, tag: { id, name: id.toUpperCase(), color: null } });

function entry(id: string, start: string, duration: number, extra: Partial<TimeEntry> = {}): TimeEntry {
  return {
    id,
    description: id,
    startTime: start,
    endTime: new Date(new Date(start).getTime() + duration * 1000).toISOString(),
    duration,
    projectId: extra.project?.id ?? null,
    project: null,
    billable: true,
    timeEntryTags: [],
    ...extra,
  };
}

// Local times: the tests run in the machine's zone, so entries are placed by local constructor.
const at = (d: number, h: number) => new Date(2026, 11, d, h).toISOString();
const entries = [
  entry('a', at(1, 9), 3600, { project: project('1'), timeEntryTags: [tag('x'), tag('y')] }),
  entry('b', at(1, 11), 1800, { billable: false, timeEntryTags: [tag('x')] }),
  entry('c', at(2, 9), 7200, { project: project('2'), billable: false }),
  entry('d', at(3, 9), 600, { project: project('1'), timeEntryTags: [tag('y')] }),
];

describe('filterReportEntries', () => {
  it.each([
    ['no criteria keeps all', {}, ['a', 'b', 'c', 'd']],
    ['a project drops entries without one', { projectIds: ['1'] }, ['a', 'd']],
    ['two tags keep an entry with both once', { tagIds: ['x', 'y'] }, ['a', 'b', 'd']],
    ['non-billable only', { billable: false }, ['b', 'c']],
    ['billable only', { billable: true }, ['a', 'd']],
    ['selection', { selectedIds: ['d', 'a'] }, ['a', 'd']],
    ['every criterion at once', { projectIds: ['1', '2'], tagIds: ['y'], billable: true }, ['a', 'd']],
  ])('%s', (_name, criteria, ids) => {
    expect(filterReportEntries(entries, criteria).map((e) => e.id)).toEqual(ids);
  });
});

describe('recomputeReport', () => {
  it('recomputes every figure from the filtered entries', () => {
    const r = recomputeReport(filterReportEntries(entries, { tagIds: ['x', 'y'] }), '2026-12-01', '2026-12-03');
    expect(r.summary).toEqual({
      totalDuration: 6000,
      trackedDuration: 6000,
      entryCount: 3,
      avgPerDay: 2000,
      earnings: [],
    });
    expect(r.byProject.map((p) => [p.projectId, p.totalDuration, p.entryCount])).toEqual([
      ['1', 4200, 2],
      [null, 1800, 1],
    ]);
    // An entry with both tags adds its whole duration to each tag.
    expect(r.byTag.map((t) => [t.tagId, t.totalDuration, t.entryCount])).toEqual([
      ['x', 5400, 2],
      ['y', 4200, 2],
    ]);
    expect(r.byDay).toEqual([
      { date: '2026-12-01', totalDuration: 5400 },
      { date: '2026-12-03', totalDuration: 600 },
    ]);
    expect(r.byDayByProject.map((d) => [d.date, d.projectId, d.totalDuration])).toEqual([
      ['2026-12-01', '1', 3600],
      ['2026-12-01', null, 1800],
      ['2026-12-03', '1', 600],
    ]);
    expect(r.byDayByTag.map((d) => [d.date, d.tagId, d.totalDuration])).toEqual([
      ['2026-12-01', 'x', 5400],
      ['2026-12-01', 'y', 3600],
      ['2026-12-03', 'y', 600],
    ]);
  });

  it('gives a one-day range an average equal to the total, and keeps ties in first-appearance order', () => {
    const tied = [
      entry('p', at(5, 8), 900, { project: project('2') }),
      entry('q', at(5, 9), 900, { project: project('1') }),
    ];
    const r = recomputeReport(tied, '2026-12-05', '2026-12-05');
    expect(r.summary.avgPerDay).toBe(r.summary.totalDuration);
    expect(r.byProject.map((p) => p.projectId)).toEqual(['2', '1']);
  });

  it('sums the rounded durations of a rounded report and keeps the tracked time beside them', () => {
    const rounded = [
      entry('r', at(5, 8), 420, { project: project('1'), roundedDuration: 900 }),
      entry('s', at(5, 9), 420, { project: project('1'), roundedDuration: 900 }),
    ];
    const r = recomputeReport(rounded, '2026-12-05', '2026-12-05');
    expect(r.summary.totalDuration).toBe(1800);
    expect(r.summary.trackedDuration).toBe(840);
    expect(r.byProject[0]!.totalDuration).toBe(1800);
    expect(r.byDay).toEqual([{ date: '2026-12-05', totalDuration: 1800 }]);
  });

  it('counts a missing or textual duration as the service sends it', () => {
    const odd = [
      entry('s', at(6, 8), 0, { duration: '120' as unknown as number }),
      entry('n', at(6, 9), 0, { duration: null }),
    ];
    expect(recomputeReport(odd, '2026-12-06', '2026-12-06').summary.totalDuration).toBe(120);
  });
});

describe('range rules', () => {
  const sunday = new Date(2026, 11, 13, 15);
  it.each<[RangePreset, string, string]>([
    ['Today', '2026-12-13', '2026-12-13'],
    ['Yesterday', '2026-12-12', '2026-12-12'],
    ['Last 7 days', '2026-12-07', '2026-12-13'],
    ['Last 30 days', '2026-11-14', '2026-12-13'],
    ['This week', '2026-12-07', '2026-12-13'],
    ['Last week', '2026-11-30', '2026-12-06'],
    ['This month', '2026-12-01', '2026-12-13'],
    ['Last month', '2026-11-01', '2026-11-30'],
    ['This year', '2026-01-01', '2026-12-13'],
    ['Last year', '2025-01-01', '2025-12-31'],
  ])('%s on a Sunday', (preset, from, to) => {
    expect(presetRange(preset, sunday)).toEqual({ from, to });
  });

  it('"This week" on a Monday is that Monday; "Last month" in January is December', () => {
    expect(presetRange('This week', new Date(2026, 11, 14))).toEqual({ from: '2026-12-14', to: '2026-12-14' });
    expect(presetRange('Last month', new Date(2027, 0, 10))).toEqual({ from: '2026-12-01', to: '2026-12-31' });
  });

  it('sends the first day from local midnight and the last day to 23:59:59.999 local, in UTC', () => {
    const q = reportQuery('2026-12-01', '2026-12-13', 'member-1');
    expect(q.from).toBe(new Date(2026, 11, 1).toISOString());
    expect(q.to).toBe(new Date(2026, 11, 13, 23, 59, 59, 999).toISOString());
    expect(q.memberId).toBe('member-1');
    expect(reportQuery('2026-12-01', '2026-12-13', null)).not.toHaveProperty('memberId');
  });

  it.each([
    ['2026-12-01', '2026-12-01', 1],
    ['2026-12-01', '2026-12-31', 31],
    ['2026-12-05', '2026-12-01', 1],
  ])('days of %s..%s', (from, to, days) => {
    expect(rangeDays(from, to)).toBe(days);
  });

  it('shares round to whole per cent and are 0 of a zero total', () => {
    expect(sharePercent(1, 3)).toBe(33);
    expect(sharePercent('2', 3)).toBe(67);
    expect(sharePercent(0, 0)).toBe(0);
  });
});
