import { describe, expect, it } from 'vitest';
import type { TimeEntry } from '@/tracking/types';
import { parseText } from './import/readers';
import { exportFileName, formatClock, pageButtons, toCsv, toJson } from './exportFormats';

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

const HEADER =
  'description,project,tags,billable,startTime,endTime,duration,issues,localDate,localStart,localEnd,hours,client,roundedDuration,roundedHours';
const ZONE = 'Europe/Prague';
// 09:00 and 10:30 UTC on 1 December are 10:00 and 11:30 in Prague.
const LOCAL = '2026-12-01,2026-12-01 10:00:00,2026-12-01 11:30:00,1.50,,5400,1.50';

describe('CSV', () => {
  it.each([
    ['plain text stays bare', 'Plain', 'Plain'],
    ['a comma and a quote are enclosed, the quote doubled', 'Fix "login", again', '"Fix ""login"", again"'],
    ['a line break is enclosed', 'two\nlines', '"two\nlines"'],
    ['a semicolon alone is not', 'a; b', 'a; b'],
  ])('%s', (_name, description, written) => {
    expect(toCsv([entry(description)], ZONE)).toBe(
      `${HEADER}\n${written},,,true,2026-12-01T09:00:00.000Z,2026-12-01T10:30:00.400Z,5400,,${LOCAL}`,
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
    expect(toCsv([full, running], ZONE)).toBe(
      [
        HEADER,
        `Work,"Client, Inc.",a; b,false,2026-12-01T09:00:00.000Z,2026-12-01T10:30:00.400Z,5400,ISS-1; ISS-2,${LOCAL}`,
        ',,,true,2026-12-01T09:00:00.000Z,,,,2026-12-01,2026-12-01 10:00:00,,,,,',
      ].join('\n'),
    );
    expect(toCsv([])).toBe(HEADER);
  });

  it('writes the rounded duration beside the tracked one', () => {
    const rounded = entry('Call', { endTime: '2026-12-01T09:07:00.000Z', roundedDuration: 900 });
    expect(toCsv([rounded], ZONE).split('\n')[1]).toBe(
      'Call,,,true,2026-12-01T09:00:00.000Z,2026-12-01T09:07:00.000Z,420,,2026-12-01,2026-12-01 10:00:00,2026-12-01 10:07:00,0.12,,900,0.25',
    );
    expect(JSON.parse(toJson([rounded]))[0]).toMatchObject({ duration: 420, roundedDuration: 900 });
  });

  it.each([
    [
      'late evening belongs to the local day',
      '2026-12-01T23:30:00.000Z',
      '2026-12-02T01:00:00.000Z',
      'Europe/Prague',
      '2026-12-02,2026-12-02 00:30:00,2026-12-02 02:00:00,1.50,,5400,1.50',
    ],
    [
      'west of UTC the day is earlier',
      '2026-12-01T03:00:00.000Z',
      '2026-12-01T03:20:00.000Z',
      'America/New_York',
      '2026-11-30,2026-11-30 22:00:00,2026-11-30 22:20:00,0.33,,1200,0.33',
    ],
    [
      'summer time',
      '2026-07-01T08:00:00.000Z',
      '2026-07-01T16:15:00.000Z',
      'Europe/Prague',
      '2026-07-01,2026-07-01 10:00:00,2026-07-01 18:15:00,8.25,,29700,8.25',
    ],
  ])('local columns: %s', (_name, startTime, endTime, zone, local) => {
    expect(
      toCsv([entry('x', { startTime, endTime })], zone)
        .split('\n')[1]!
        .endsWith(`,${local}`),
    ).toBe(true);
  });

  it('reads back through the import as the entries it came from', () => {
    const full = entry('Fix "login", again', {
      project: { id: 'p', name: 'Client, Inc.', color: null },
      timeEntryTags: [{ tag: { id: 't1', name: 'a', color: null } }, { tag: { id: 't2', name: 'b', color: null } }],
      billable: false,
    });
    const read = parseText('chronavel-2026-12-01-2026-12-31.csv', toCsv([full, entry('Plain')], ZONE));
    expect(read.format).toBe('csv-generic');
    expect(
      read.entries.map((e) => [e.description, e.projectName, e.tagNames, e.billable, e.startTime, e.endTime, e.valid]),
    ).toEqual([
      [
        'Fix "login", again',
        'Client, Inc.',
        ['a', 'b'],
        false,
        '2026-12-01T09:00:00.000Z',
        '2026-12-01T10:30:00.400Z',
        true,
      ],
      ['Plain', null, [], true, '2026-12-01T09:00:00.000Z', '2026-12-01T10:30:00.400Z', true],
    ]);
  });
});

describe('client column', () => {
  it("names the client of an entry's project in both files, nothing without one", () => {
    const work = entry('Work', { project: { id: 'p', name: 'Portal', color: null } });
    const other = entry('Other', { project: { id: 'q', name: 'Own', color: null } });
    const clientName = (projectId: string) => (projectId === 'p' ? 'Acme, Ltd.' : null);
    const rows = toCsv([work, other, entry('Loose')], ZONE, clientName).split('\n');
    expect(rows[0]!.endsWith(',hours,client,roundedDuration,roundedHours')).toBe(true);
    expect(rows.slice(1).map((r) => r.slice(r.indexOf(',1.50,') + 6))).toEqual([
      '"Acme, Ltd.",5400,1.50',
      ',5400,1.50',
      ',5400,1.50',
    ]);
    expect(JSON.parse(toJson([work, other], clientName)).map((e: { client: string | null }) => e.client)).toEqual([
      'Acme, Ltd.',
      null,
    ]);
  });
});

describe('JSON', () => {
  it('has the import shape, two-space indented, null for a running entry', () => {
    const link = {
      instanceId: 'i',
      externalIssueId: '7',
      externalIssueKey: 'ISS-7',
      externalIssueTitle: 'T',
      externalIssueUrl: 'https://x/7',
    };
    const linked = entry('Work', {
      project: { id: 'p', name: 'Client', color: null },
      timeEntryTags: [{ tag: { id: 't1', name: 'a', color: null } }],
      links: [link],
    });
    const text = toJson([linked, entry(null, { endTime: null })]);
    expect(text.split('\n')[1]).toBe('  {');
    expect(JSON.parse(text)).toEqual([
      {
        description: 'Work',
        project: 'Client',
        client: null,
        tags: ['a'],
        billable: true,
        startTime: '2026-12-01T09:00:00.000Z',
        endTime: '2026-12-01T10:30:00.400Z',
        duration: 5400,
        roundedDuration: 5400,
        links: [{ ...link, externalProjectName: null, activityId: null }],
      },
      {
        description: '',
        project: null,
        client: null,
        tags: [],
        billable: true,
        startTime: '2026-12-01T09:00:00.000Z',
        endTime: null,
        duration: null,
        roundedDuration: null,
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

  it.each([
    ['2026-11-01', '2026-11-30', 'csv', 'chronavel-2026-11-01-2026-11-30.csv'],
    ['2026-11-01', '2026-11-30', 'json', 'chronavel-2026-11-01-2026-11-30.json'],
    ['2026-12-14', '2026-12-14', 'pdf', 'chronavel-2026-12-14-2026-12-14.pdf'],
    ['', '', 'pdf', 'chronavel-export.pdf'],
  ] as const)('names the file of %s to %s (%s)', (from, to, extension, name) => {
    expect(exportFileName(from, to, extension)).toBe(name);
  });
});
