// @vitest-environment happy-dom
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { ServerResponse } from 'node:http';
import { createApp, reactive, ref } from 'vue';
import { setPageUrl } from '@/test/pageUrl';
import { json, startRecordingServer, type RecordedRequest } from '@/test/httpServer';
import { clearState } from '@/core/state/useState';
import { useIntegrations } from './useIntegrations';
import { useProjectMappingPrompt } from './useProjectMappingPrompt';
import { useActivityTagPrompt } from './useActivityTagPrompt';
import type { Integration } from './types';

const caps = {
  canLinkIssues: true,
  canLinkProjects: true,
  canPushTime: true,
  canImportProjects: true,
  canMultipleInstances: true,
};
const list = (): Integration[] => [
  {
    id: 'redmine',
    name: 'Redmine',
    capabilities: caps,
    settingsFields: [],
    instances: [
      {
        instanceId: 'i1',
        name: null,
        enabled: true,
        settings: {},
        tagMappings: { 'tag-old': '8' },
        projectMappings: { '1': 'p1' },
      },
    ],
  },
];
const issue = { id: '6', key: '#6', title: 'Mobile', url: 'http://r/issues/6', projectId: '2', projectName: 'Beta' };

/** Runs composables the way a component does, in a setup of a mounted app. */
function inSetup<T>(build: () => T): T {
  let out: T | undefined;
  createApp({
    setup() {
      out = build();
      return () => null;
    },
  }).mount(document.createElement('div'));
  return out!;
}

let handle: (req: RecordedRequest, res: ServerResponse) => void;
let server: Awaited<ReturnType<typeof startRecordingServer>>;
const writes = () =>
  server.requests.filter((r) => r.method !== 'GET').map((r) => [r.method, r.url, JSON.parse(r.body || 'null')]);

beforeAll(async () => {
  server = await startRecordingServer((req, res) => handle(req, res));
  setPageUrl(server.base + '/');
});
afterAll(() => server.close());
beforeEach(async () => {
  clearState();
  handle = (req, res) => {
    if (req.method === 'GET' && req.url === '/api/integrations') return json(res, 200, list());
    if (req.method === 'PATCH') return json(res, 200, { ok: true });
    if (req.method === 'POST' && req.url === '/api/projects') return json(res, 201, { id: 'p-new', name: 'Beta' });
    if (req.method === 'POST' && req.url === '/api/tags') return json(res, 201, { id: 'tag-new', name: 'QA' });
    json(res, 404, {});
  };
  await useIntegrations().fetch();
  server.requests.length = 0;
});

describe('the project prompt', () => {
  it('creates the project, saves a copy of the table with its key, makes it current and runs the follow-up', async () => {
    const access = useIntegrations();
    const current = ref<string | null>(null);
    let after = 0;
    const prompt = inSetup(() => useProjectMappingPrompt(current, () => after++, access));
    expect(prompt.applyProjectRule('i1', issue)).toBe(false);
    expect(prompt.unmappedProject.value).toEqual({
      instanceId: 'i1',
      externalProjectId: '2',
      externalProjectName: 'Beta',
    });

    await prompt.createAndMapProject();
    expect(writes()).toEqual([
      ['POST', '/api/projects', { name: 'Beta' }],
      ['PATCH', '/api/integrations/i1/project-mappings', { projectMappings: { '1': 'p1', '2': 'p-new' } }],
    ]);
    expect(server.requests.at(-1)).toMatchObject({ method: 'GET', url: '/api/integrations' });
    expect([current.value, prompt.unmappedProject.value, after]).toEqual(['p-new', null, 1]);
    // The shared list is the service's, not an edited copy.
    expect(access.getInstance('i1')!.projectMappings).toEqual({ '1': 'p1' });
  });

  it('narrows the issue search by the tracker project mapped to the current project', () => {
    const current = ref<string | null>('p1');
    const prompt = inSetup(() => useProjectMappingPrompt(current, () => undefined));
    expect(prompt.externalProjectIdFor('i1')).toBe('1');
    current.value = null;
    expect(prompt.externalProjectIdFor('i1')).toBeNull();
  });

  it('keeps the prompt and the project when the mapping cannot be saved', async () => {
    handle = (_req, res) => json(res, 500, { error: 'down' });
    const current = ref<string | null>('p0');
    let after = 0;
    const prompt = inSetup(() => useProjectMappingPrompt(current, () => after++));
    prompt.applyProjectRule('i1', issue);
    await prompt.mapProjectToExisting('p1');
    expect([current.value, prompt.unmappedProject.value?.externalProjectId, after]).toEqual(['p0', '2', 0]);
  });
});

describe('the activity prompt', () => {
  it('opens for an activity without tag, then creates the tag, maps and applies it', async () => {
    const access = useIntegrations();
    const tagIds = ref<string[]>(['x']);
    const activityTags = reactive<Record<string, string | null>>({});
    let after = 0;
    const prompt = inSetup(() => useActivityTagPrompt(tagIds, activityTags, () => after++, access));
    prompt.applyActivityTagRule('i1', 9, 'QA');
    expect(prompt.activityPrompt.value).toEqual({ instanceId: 'i1', activityId: 9, activityName: 'QA' });

    await prompt.createAndMapTag();
    expect(writes()).toEqual([
      ['POST', '/api/tags', { name: 'QA' }],
      ['PATCH', '/api/integrations/i1/tag-mappings', { tagMappings: { 'tag-old': '8', 'tag-new': '9' } }],
    ]);
    expect([tagIds.value, activityTags.i1, prompt.activityPrompt.value, after]).toEqual([
      ['x', 'tag-new'],
      'tag-new',
      null,
      1,
    ]);
    expect(access.getInstance('i1')!.tagMappings).toEqual({ 'tag-old': '8', 'tag-new': '9' });
  });

  it('closes when no activity is selected', () => {
    const prompt = inSetup(() => useActivityTagPrompt(ref<string[]>([]), reactive({}), () => undefined));
    prompt.applyActivityTagRule('i1', 9, 'QA');
    prompt.applyActivityTagRule('i1', null, undefined);
    expect(prompt.activityPrompt.value).toBeNull();
  });
});
