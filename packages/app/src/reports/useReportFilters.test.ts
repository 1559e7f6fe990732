import { beforeEach, describe, expect, it } from 'vitest';
import { clearState, useState } from '@/core/state/useState';
import { useReportFilters } from './useReportFilters';

const project = (id: string, name: string) => ({ id, name });

describe('useReportFilters', () => {
  beforeEach(() => {
    clearState();
    useState('projects', () => [project('p1', 'Alpha'), project('p2', 'Beta'), project('p3', 'Gamma')]);
    useState('tags', () => [project('t1', 'urgent'), project('t2', 'later')]);
  });

  it('starts on the 31 days up to today with nothing filtered', () => {
    const f = useReportFilters();
    const today = new Date();
    const from = new Date(today.getFullYear(), today.getMonth(), today.getDate() - 30);
    const key = (d: Date) =>
      `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
    expect([f.dateFrom.value, f.dateTo.value]).toEqual([key(from), key(today)]);
    expect([f.projectLabel.value, f.tagLabel.value, f.billableLabel.value]).toEqual(['Project', 'Tag', 'All']);
    expect(f.hasActiveFilters.value).toBe(false);
  });

  it.each([
    [['p3'], [], null, '1 project', 'Tag', 'All', 'Gamma', true],
    [['p3', 'p1'], ['t2', 't1'], false, '2 projects', '2 tags', 'Non-billable', 'Alpha, Gamma', true],
    [[], ['t1'], true, 'Project', '1 tag', 'Billable', '', true],
  ])('labels for projects %j, tags %j, billable %s', (projects, tags, billable, pl, tl, bl, names, active) => {
    const f = useReportFilters();
    f.projectIds.value = projects;
    f.tagIds.value = tags;
    f.billable.value = billable;
    expect([f.projectLabel.value, f.tagLabel.value, f.billableLabel.value]).toEqual([pl, tl, bl]);
    expect(f.projectNames.value).toBe(names);
    expect(f.hasActiveFilters.value).toBe(active);
  });

  it('is shared by every user of the state, and clearing keeps the range and the member', () => {
    const a = useReportFilters();
    a.projectIds.value = ['p1'];
    a.memberId.value = 'someone';
    a.dateFrom.value = '2026-01-01';
    const b = useReportFilters();
    expect(b.projectIds.value).toEqual(['p1']);
    b.clearFilters();
    expect(a.hasActiveFilters.value).toBe(false);
    expect([a.dateFrom.value, a.memberId.value]).toEqual(['2026-01-01', 'someone']);
  });
});
