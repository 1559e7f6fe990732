import { describe, expect, it } from 'vitest';
import type { TimeEntry } from '@/tracking/types';
import { formatClock, pageButtons, pdfFileName, toCsv, toJson } from './exportFormats';

function entry(description: string | null, extra: Partial<TimeEntry> = {}): TimeEntry {
  return {
    id: description ?? 'none',
    description,
    startTime: '2026-12-01T09:00:00.000Z',
    endTime: '2026-12-01T10:30:00.400Z',
    projectId: null,
    project: null,
    billable: true,
    timeEntryTags: [],
    ...extra,
  };
}

const HEADER = 'description,project,tags,billable,startTime,endTime,duration,issues';

describe('CSV', () => {
  it.each([
    ['plain text stays bare', 'Plain', 'Plain'],
    ['a comma and a quote are enclosed, the quote doubled', 'Fix "login", again', '"Fix ""login"", again"'],
    ['a line break is enclosed', 'two\nlines', '"two\nlines"'],
    ['a semicolon alone is not', 'a; b', 'a; b'],
  ])('%s', (_name, description, written) => {
    expect(toCsv([entry(description)])).toBe(
      `${HEADER}\n${written},,,true,2026-12-01T09:00:00.000Z,2026-12-01T10:30:00.400Z,5400,`,
    );
  });

  it('writes project, tags, links and a running entry exactly', () => {
    const full = entry('Work', {
      project: { id: 'p', name: 'Client, Inc.', color: null },
      timeEntryTags: [{ tag: { id: 't1', name: 'a', color: null } }, { tag: { id: 't2', name: 'b', color: null } }],
      billable: false,
      links: [{ externalIssueKey: 'ISS-1' }, { externalIssueKey: 'ISS-2' }],
    });
    const running = entry(null, { endTime: null });
    expect(toCsv([full, running])).toBe(
      [
        HEADER,
        'Work,"Client, Inc.",a; b,false,2026-12-01T09:00:00.000Z,2026-12-01T10:30:00.400Z,5400,ISS-1; ISS-2',
        ',,,true,2026-12-01T09:00:00.000Z,,,',
      ].join('\n'),
    );
    expect(toCsv([])).toBe(HEADER);
  });
});

describe('JSON', () => {
  it('has the import shape, two-space indented, null for a running entry', () => {
    const linked = entry('Work', {
      project: { id: 'p', name: 'Client', color: null },
      timeEntryTags: [{ tag: { id: 't1', name: 'a', color: null } }],
      links: [
        {
          instanceId: 'i',
          externalIssueId: '7',
          externalIssueKey: 'ISS-7',
          externalIssueTitle: 'T',
          externalIssueUrl: 'https://x/7',
        },
      ],
    });
    const text = toJson([linked, entry(null, { endTime: null })]);
    expect(text.split('\n')[1]).toBe('  {');
    expect(JSON.parse(text)).toEqual([
      {
        description: 'Work',
        project: 'Client',
        tags: ['a'],
        billable: true,
        startTime: '2026-12-01T09:00:00.000Z',
        endTime: '2026-12-01T10:30:00.400Z',
        duration: 5400,
        links: [
          {
            instanceId: 'i',
            externalIssueId: '7',
            externalIssueKey: 'ISS-7',
            externalIssueTitle: 'T',
            externalIssueUrl: 'https://x/7',
            externalProjectName: null,
            activityId: null,
          },
        ],
      },
      {
        description: '',
        project: null,
        tags: [],
        billable: true,
        startTime: '2026-12-01T09:00:00.000Z',
        endTime: null,
        duration: null,
        links: [],
      },
    ]);
  });
});

describe('paging and names', () => {
  it.each([
    [1, 2, [1, 2]],
    [4, 7, [1, 2, 3, 4, 5, 6, 7]],
    [10, 20, [1, '…', 9, 10, 11, '…', 20]],
    [1, 20, [1, 2, '…', 20]],
    [3, 20, [1, 2, 3, 4, '…', 20]],
    [20, 20, [1, '…', 19, 20]],
  ])('page %i of %i', (current, last, buttons) => {
    expect(pageButtons(current, last)).toEqual(buttons);
  });

  it.each([
    [0, '0:00:00'],
    [5400, '1:30:00'],
    [36_005, '10:00:05'],
  ])('clock of %i s', (secs, text) => {
    expect(formatClock(secs)).toBe(text);
  });

  it('names the PDF after the first day, or "export"', () => {
    expect(pdfFileName('2026-12-01')).toBe('chronavel-report-2026-12-01.pdf');
    expect(pdfFileName('')).toBe('chronavel-report-export.pdf');
  });
});
