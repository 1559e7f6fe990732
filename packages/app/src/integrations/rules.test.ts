import { describe, expect, it } from 'vitest';
import {
  activityFromTags,
  applyActivityTag,
  chipLabel,
  groupEntriesFor,
  pendingFromSuggestion,
  projectRule,
  rowLinkActivity,
  rowNarrowingProject,
  tagForActivity,
  type EntryLink,
} from './rules';
import { enabledWithIssueSearchOf, projectTarget, withMapping, type Integration } from './types';

const caps = {
  canLinkIssues: true,
  canLinkProjects: true,
  canPushTime: true,
  canImportProjects: true,
  canMultipleInstances: true,
};
const instance = (instanceId: string, enabled = true) => ({
  instanceId,
  name: null,
  enabled,
  settings: {},
  tagMappings: {},
  projectMappings: {},
});
const list: Integration[] = [
  {
    id: 'redmine',
    name: 'Redmine',
    capabilities: caps,
    settingsFields: [],
    instances: [instance('a', false), instance('b'), instance('c')],
  },
  {
    id: 'other',
    name: 'Other',
    capabilities: { ...caps, canLinkIssues: false },
    settingsFields: [],
    instances: [instance('d')],
  },
];

describe('activity tag rule', () => {
  const mappings = { dev: '9', design: '8', design2: '8' };
  it.each([
    ['adds the mapped tag and remembers it', ['x'], null, 9, ['x', 'dev'], 'dev', null],
    ['adopts a tag already in the list', ['dev', 'x'], null, 9, ['dev', 'x'], 'dev', null],
    ['replaces the tag it added before', ['x', 'dev'], 'dev', 8, ['x', 'design'], 'design', null],
    ['removes it when no activity is chosen', ['x', 'dev'], 'dev', null, ['x'], null, null],
    [
      'opens the prompt for an unmapped activity with a known name',
      ['x'],
      null,
      7,
      ['x'],
      null,
      { activityId: 7, activityName: 'QA' },
    ],
  ])('%s', (_what, tags, previous, activity, expTags, expTag, expPrompt) => {
    const out = applyActivityTag(
      tags,
      previous,
      activity,
      mappings,
      ['x', 'dev', 'design'],
      activity === 7 ? 'QA' : 'Known',
    );
    expect(out).toEqual({ tagIds: expTags, activityTag: expTag, prompt: expPrompt });
  });
  it('ignores a mapped tag that the workspace no longer has and opens no prompt without a name', () => {
    expect(applyActivityTag([], null, 9, { gone: '9' }, ['x'], undefined)).toEqual({
      tagIds: [],
      activityTag: null,
      prompt: null,
    });
  });
});

describe('tag for an activity', () => {
  it.each([
    ['finds the tag whose mapping is the activity as text', 9, { a: '8', b: '9' }, ['a', 'b'], 'b'],
    ['takes the first of several tags on one activity', 8, { a: '8', b: '8' }, ['a', 'b'], 'a'],
    ['skips a mapped tag the workspace lacks', 8, { gone: '8', b: '8' }, ['b'], 'b'],
    ['finds nothing for an unmapped activity', 7, { a: '8' }, ['a'], null],
    ['finds nothing without an activity', null, { a: '8' }, ['a'], null],
    ['does not match a prefix of the id', 9, { a: '90' }, ['a'], null],
  ])('%s', (_what, activity, table, known, expected) => expect(tagForActivity(activity, table, known)).toBe(expected));
  it('leaves the tags alone when nothing was added and nothing is chosen', () => {
    expect(applyActivityTag(['x'], null, null, { x: '9' }, ['x'], 'Dev')).toEqual({
      tagIds: ['x'],
      activityTag: null,
      prompt: null,
    });
  });
});

describe('activity from tags', () => {
  it.each([
    [['a', 'b'], { b: '9', a: 'x' }, 9],
    [['a', 'b'], { a: '8', b: '9' }, 8],
    [['z'], { a: '8' }, null],
    [[], { a: '8' }, null],
    [['a', 'b'], { a: '', b: '9' }, 9],
    [['a'], { a: '8.5' }, null],
  ])('%j with %j gives %s', (tags, table, expected) => expect(activityFromTags(tags, table)).toBe(expected));
});

describe('suggestion links', () => {
  const enabled = enabledWithIssueSearchOf(list);
  const link = (l: Partial<EntryLink>): EntryLink => ({
    integrationId: 'redmine',
    externalIssueId: '1',
    externalIssueKey: '#1',
    externalIssueTitle: 't',
    externalIssueUrl: 'u',
    ...l,
  });
  it.each([
    ['keeps the named instance', link({ instanceId: 'c' }), 'c'],
    ['attaches an adapter-only link to the first enabled instance', link({}), 'b'],
    ['drops a link whose adapter has no enabled instance', link({ integrationId: 'other' }), null],
  ])('%s', (_what, l, expected) => {
    const out = pendingFromSuggestion([l], enabled);
    expect(out.map((p) => p.instanceId)).toEqual(expected ? [expected] : []);
  });
  it('carries mode and activity', () => {
    const [p] = pendingFromSuggestion([link({ linkType: 'project', activityId: 9 })], enabled);
    expect(p).toMatchObject({ linkType: 'project', activityId: 9 });
  });
  it('makes an issue link without activity of a link that names neither', () => {
    const [p] = pendingFromSuggestion([link({ activityId: null, pushedAt: '2026-01-01T00:00:00Z' })], enabled);
    expect(p).toEqual({
      integrationId: 'redmine',
      instanceId: 'b',
      linkType: 'issue',
      externalIssueId: '1',
      externalIssueKey: '#1',
      externalIssueTitle: 't',
      externalIssueUrl: 'u',
    });
  });
  it('keeps the order of the links and drops only those without an instance', () => {
    const out = pendingFromSuggestion(
      [
        link({ instanceId: 'c', externalIssueId: '3' }),
        link({ integrationId: 'other', externalIssueId: '4' }),
        link({ externalIssueId: '5' }),
      ],
      enabled,
    );
    expect(out.map((p) => [p.instanceId, p.externalIssueId])).toEqual([
      ['c', '3'],
      ['b', '5'],
    ]);
  });
  it('drops every link when no instance is enabled', () => {
    expect(pendingFromSuggestion([link({})], [])).toEqual([]);
  });
});

describe('lists and tables', () => {
  it('offers enabled instances of issue-linking adapters only, in order', () => {
    expect(enabledWithIssueSearchOf(list).map((e) => e.instanceId)).toEqual(['b', 'c']);
  });
  it.each([
    [{}, 'k', 'v', { k: 'v' }],
    [{ k: 'v', j: 'v' }, 'j', 'v', { k: 'v', j: 'v' }],
    [{ k: 'v' }, 'k', null, {}],
    [{ k: 'v' }, 'k', '', {}],
  ])('%j with %s = %s', (table, key, value, expected) => expect(withMapping(table, key, value)).toEqual(expected));
  it('copies the table it maps into, leaving the shared one as it was', () => {
    const shared = Object.freeze({ '1': 'p1' });
    const next = withMapping(shared, '2', 'p2');
    expect(next).toEqual({ '1': 'p1', '2': 'p2' });
    expect(next).not.toBe(shared);
    expect(withMapping(shared, '1', null)).toEqual({});
    expect(shared).toEqual({ '1': 'p1' });
  });
  it('links a tracker project by identifier, else id, and an empty address without url', () => {
    expect(projectTarget({ id: '1', name: 'Alpha', identifier: 'alpha', url: 'http://r/projects/alpha' })).toEqual({
      id: '1',
      key: 'alpha',
      title: 'Alpha',
      url: 'http://r/projects/alpha',
      projectName: 'Alpha',
      projectId: '1',
    });
    expect(projectTarget({ id: '2', name: 'Beta' })).toMatchObject({ key: '2', url: '' });
  });
  it.each([
    [{ linkType: 'issue' as const, externalIssueKey: '#1', externalIssueTitle: 'Login' }, '#1 Login'],
    [{ linkType: 'issue' as const, externalIssueKey: '#1', externalIssueTitle: '' }, '#1'],
    [{ linkType: 'project' as const, externalIssueKey: 'alpha', externalIssueTitle: 'Alpha' }, 'Alpha'],
    [{ linkType: 'project' as const, externalIssueKey: 'alpha', externalIssueTitle: '' }, 'alpha'],
  ])('chip %j', (l, expected) => expect(chipLabel(l)).toBe(expected));
});

describe('entry row rules', () => {
  const projectMappings = { '1': 'local-a', '2': 'local-b' };
  it.each([
    ['narrows to the tracker project mapped to the entry project', 'local-b', false, '2'],
    ['does not narrow once a link mode is recorded', 'local-b', true, null],
    ['does not narrow without a project', null, false, null],
    ['does not narrow for an unmapped project', 'local-z', false, null],
  ])('%s', (_what, project, recorded, expected) =>
    expect(rowNarrowingProject(project, projectMappings, recorded)).toBe(expected),
  );

  it.each([
    ['takes the selected activity', 8, ['dev'], 8],
    ['else the one mapped from the first mapped tag', null, ['x', 'dev', 'design'], 9],
    ['else none', undefined, ['x'], null],
  ])('%s', (_what, selected, tags, expected) =>
    expect(rowLinkActivity(selected, tags, { dev: '9', design: '8' })).toBe(expected),
  );

  it.each([
    ['gives the mapped project', { projectId: '1', projectName: 'Alpha' }, { projectId: 'local-a' }],
    [
      'asks for a mapping of an unmapped tracker project',
      { projectId: '3', projectName: 'Gamma' },
      { prompt: { instanceId: 'i', externalProjectId: '3', externalProjectName: 'Gamma' } },
    ],
    [
      'asks again when the mapped project is gone',
      { projectId: '2', projectName: 'Beta' },
      { prompt: { instanceId: 'i', externalProjectId: '2', externalProjectName: 'Beta' } },
    ],
    ['asks nothing without a tracker project id', { projectName: 'Alpha' }, null],
    ['asks nothing for an unmapped project without name', { projectId: '3' }, null],
  ])('project rule %s', (_what, target, expected) =>
    expect(projectRule('i', target, projectMappings, ['local-a'])).toEqual(expected),
  );

  it.each([
    ['link', ['e1', 'e2', 'e3']],
    ['activity', ['e1', 'e2', 'e3']],
    ['unlink', ['e1', 'e3']],
  ] as const)('a group %s touches %j', (op, expected) => {
    const entries = [
      { id: 'e1', links: [{ instanceId: 'i' }] },
      { id: 'e2', links: [{ instanceId: 'other' }] },
      { id: 'e3', links: [{ instanceId: 'other' }, { instanceId: 'i' }] },
    ];
    expect(groupEntriesFor(op, entries, 'i')).toEqual(expected);
  });
});
