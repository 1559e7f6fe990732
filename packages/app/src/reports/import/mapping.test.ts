import { describe, expect, it } from 'vitest';
import {
  billableCount,
  billableSubtitle,
  formatFileSize,
  autoMapProjects,
  autoMapTags,
  importFigures,
  importRequest,
  projectBadge,
  unconfiguredIntegrations,
} from './mapping';
import type { ImportLink, ParsedEntry } from './readers';
import { pageButtons } from './pager';

function parsed(fields: Partial<ParsedEntry>): ParsedEntry {
  const errors = fields.errors ?? [];
  return {
    row: 2,
    description: '',
    projectName: null,
    tagNames: [],
    billable: true,
    startTime: '2026-03-01T09:00:00.000Z',
    endTime: '2026-03-01T10:00:00.000Z',
    links: [],
    ...fields,
    errors,
    valid: errors.length === 0,
  };
}

const link = (instanceId: string): ImportLink => ({
  integrationId: 'tracker',
  instanceId,
  externalIssueId: '1',
  externalIssueKey: '#1',
  externalIssueTitle: '',
  externalIssueUrl: '',
  externalProjectName: null,
  activityId: null,
});

describe('proposed mappings', () => {
  const projects = [
    { id: 'p1', name: 'ACME' },
    { id: 'p2', name: 'acme' },
    { id: 'p3', name: 'Café' },
  ];
  it('match ignoring letter case (first of the list wins), not accents; names in order of first appearance, errors included', () => {
    const entries = [
      parsed({ projectName: 'Cafe' }),
      parsed({ projectName: 'acme', errors: ['Row 3: Missing startTime'] }),
      parsed({ projectName: 'Acme' }),
      parsed({ projectName: 'Cafe' }),
      parsed({ projectName: 'CAFÉ' }),
    ];
    expect(autoMapProjects(entries, projects)).toEqual([
      { importName: 'Cafe', action: 'create' },
      { importName: 'acme', action: 'match', matchedId: 'p1', matchedName: 'ACME' },
      { importName: 'Acme', action: 'match', matchedId: 'p1', matchedName: 'ACME' },
      { importName: 'CAFÉ', action: 'match', matchedId: 'p3', matchedName: 'Café' },
    ]);
  });
  it('tags likewise', () => {
    const entries = [parsed({ tagNames: ['Urgent', 'new'] }), parsed({ tagNames: ['new', 'URGENT'] })];
    expect(
      autoMapTags(entries, [{ id: 't1', name: 'urgent' }]).map((m) => [m.importName, m.action, m.matchedId]),
    ).toEqual([
      ['Urgent', 'match', 't1'],
      ['new', 'create', undefined],
      ['URGENT', 'match', 't1'],
    ]);
  });
  it.each([
    [null, null],
    ['Acme', 'ACME'],
    ['Fresh', 'Fresh (new)'],
    ['Gone', 'No project'],
    ['Unmapped', 'Unmapped'],
  ])('%s shows as %s', (name, badge) => {
    const mappings = [
      { importName: 'Acme', action: 'match' as const, matchedId: 'p1', matchedName: 'ACME' },
      { importName: 'Fresh', action: 'create' as const },
      { importName: 'Gone', action: 'skip' as const },
    ];
    expect(projectBadge(name, mappings)).toBe(badge);
  });
});

describe('figures', () => {
  it('count, sum once rounded, and take the range as text', () => {
    const entries = [
      parsed({ startTime: '2026-03-02T09:00:00.400Z', endTime: '2026-03-02T09:00:01.000Z', billable: false }),
      parsed({ startTime: '2026-03-01T09:00:00.400Z', endTime: '2026-03-01T09:00:01.000Z' }),
      parsed({ startTime: '2026-03-05T09:00:00.000Z', endTime: null }),
      parsed({ startTime: '2026-02-01T09:00:00.000Z', errors: ['Row 5: Invalid endTime'] }),
    ];
    expect(importFigures(entries)).toEqual({
      validCount: 3,
      skippedCount: 1,
      totalSeconds: 1,
      billableSeconds: 1,
      dateRange: { from: '2026-03-01T09:00:00.400Z', to: '2026-03-05T09:00:00.000Z' },
    });
    expect(importFigures([entries[3]!]).dateRange).toBeNull();
  });

  it.each([
    ['as-read', 1, 1],
    ['all', 2, 2],
    ['none', 0, 0],
  ] as const)('a file without a billable column, %s: %i billable entries, %i s', (choice, count, seconds) => {
    const entries = [
      parsed({ startTime: '2026-03-01T09:00:00.000Z', endTime: '2026-03-01T09:00:01.000Z', billable: false }),
      parsed({ startTime: '2026-03-02T09:00:00.000Z', endTime: '2026-03-02T09:00:01.000Z' }),
      parsed({ billable: false, errors: ['Row 4 has no end time; only finished entries can be imported.'] }),
    ];
    expect(billableCount(entries, choice)).toBe(count);
    expect(importFigures(entries, choice).billableSeconds).toBe(seconds);
    expect(importRequest(entries, [], [], choice).entries.filter((e) => e.billable)).toHaveLength(count);
  });
});

describe('unconfigured integrations', () => {
  it('are the linked instances that are missing or disabled', () => {
    const entries = [parsed({ links: [link('on'), link('off')] }), parsed({ links: [link('gone'), link('on')] })];
    const integrations = [
      {
        instances: [
          { instanceId: 'on', enabled: true },
          { instanceId: 'off', enabled: false },
        ],
      },
      {},
    ];
    expect(unconfiguredIntegrations(entries, integrations)).toEqual(['off', 'gone']);
  });
});

describe('the request body', () => {
  it('holds the valid entries in file order with instants, links only when there are some, and the mappings', () => {
    const entries = [
      parsed({
        row: 2,
        description: 'a',
        projectName: 'Acme',
        tagNames: ['x'],
        startTime: '2026-03-01T10:00:00+01:00',
        endTime: '2026-03-01T11:00:00+01:00',
      }),
      parsed({ row: 3, description: 'bad', errors: ['Row 3: Missing startTime'] }),
      parsed({ row: 14, description: 'b', links: [link('on')] }),
    ];
    const body = importRequest(
      entries,
      [{ importName: 'Acme', action: 'match', matchedId: 'p1', matchedName: 'ACME' }],
      [{ importName: 'x', action: 'skip' }],
    );
    expect(body).toEqual({
      entries: [
        {
          row: 2,
          description: 'a',
          billable: true,
          startTime: '2026-03-01T09:00:00.000Z',
          endTime: '2026-03-01T10:00:00.000Z',
          projectName: 'Acme',
          tagNames: ['x'],
        },
        {
          row: 14,
          description: 'b',
          billable: true,
          startTime: '2026-03-01T09:00:00.000Z',
          endTime: '2026-03-01T10:00:00.000Z',
          projectName: null,
          tagNames: [],
          links: [link('on')],
        },
      ],
      projectMappings: { Acme: { action: 'match', matchedId: 'p1' } },
      tagMappings: { x: { action: 'skip' } },
    });
  });
});

describe('page buttons', () => {
  it.each([
    [1, 1, [1]],
    [4, 7, [1, 2, 3, 4, 5, 6, 7]],
    [10, 20, [1, 'ellipsis', 9, 10, 11, 'ellipsis', 20]],
    [1, 20, [1, 2, 'ellipsis', 20]],
    [3, 20, [1, 2, 3, 4, 'ellipsis', 20]],
    [18, 20, [1, 'ellipsis', 17, 18, 19, 20]],
    [20, 20, [1, 'ellipsis', 19, 20]],
  ])('page %i of %i', (current, last, buttons) => {
    expect(pageButtons(current, last)).toEqual(buttons);
  });
});

describe('figure texts', () => {
  it.each([
    [3600, 1800, '30m billable'],
    [3600, 3600, undefined],
    [3600, 0, undefined],
  ])('total %i, billable %i', (total, billable, text) => {
    expect(billableSubtitle(total, billable)).toBe(text);
  });
  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [1024 * 1024 - 1, '1024.0 KB'],
    [10 * 1024 * 1024, '10.0 MB'],
  ])('%i bytes read %s', (bytes, text) => {
    expect(formatFileSize(bytes)).toBe(text);
  });
});
