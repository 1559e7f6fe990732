// @vitest-environment happy-dom
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { setPageUrl } from '@/test/pageUrl';
import { json, startRecordingServer } from '@/test/httpServer';
import { clearState } from '@/core/state/useState';
import { useActiveWorkspaceId } from '@/core/workspaces/activeWorkspaceId';
import { useProjects } from './useProjects';
import { useTags } from './useTags';

let server: Awaited<ReturnType<typeof startRecordingServer>>;
let failWrites = false;

const record = (id: string, name: string) => ({ id, workspaceId: 'w', name, color: '#10b981' });

beforeAll(async () => {
  server = await startRecordingServer((req, res) => {
    const path = req.url.split('?')[0]!;
    if (req.method !== 'GET' && failWrites) return json(res, 500, { statusCode: 500, statusMessage: 'Down' });
    if (/^\/api\/(projects|tags)$/.test(path)) {
      if (req.method === 'GET' && req.headers['x-workspace-id'] === 'slow') {
        return void setTimeout(() => json(res, 200, [record('o', 'Of the workspace left')]), 150);
      }
      if (req.method === 'GET') return json(res, 200, [record('b', 'Beta'), record('c', 'Gamma')]);
      return json(res, 201, { ...record('a', ''), ...JSON.parse(req.body) });
    }
    if (/^\/api\/(projects|tags)\/[^/]+$/.test(path)) {
      if (req.method === 'PUT') return json(res, 200, { ...record(path.split('/')[3]!, ''), ...JSON.parse(req.body) });
      if (req.method === 'DELETE') return json(res, 200, {});
    }
    if (/^\/api\/projects\/p1\/rates?$/.test(path)) {
      if (req.method === 'GET') return json(res, 200, [{ id: 'r1', rate: 100, effectiveFrom: '2026-01-01' }]);
      return json(res, 201, { id: 'r2', ...JSON.parse(req.body) });
    }
    if (/^\/api\/projects\/p1\/rates?\/r1$/.test(path)) return json(res, 200, {});
    json(res, 404, { statusCode: 404, statusMessage: 'Not found' });
  });
  setPageUrl(server.base + '/');
});
afterAll(() => server.close());
beforeEach(() => {
  clearState();
  failWrites = false;
  server.requests.length = 0;
});

const names = (list: readonly { name: string }[]) => list.map((r) => r.name);

describe.each([
  ['projects', () => useProjects(), (s: ReturnType<typeof useProjects>) => s.projects],
  ['tags', () => useTags(), (s: ReturnType<typeof useTags>) => s.tags],
] as const)('the shared %s list', (_kind, use, listOf) => {
  it('sorts after a create, keeps the place on a rename, drops on delete', async () => {
    const store = use();
    await store.fetch();
    await store.create({ name: 'Alpha' });
    expect(names(listOf(store as never).value)).toEqual(['Alpha', 'Beta', 'Gamma']);
    await store.update('b', { name: 'Zulu' });
    expect(names(listOf(store as never).value)).toEqual(['Alpha', 'Zulu', 'Gamma']);
    await store.remove('c');
    expect(names(listOf(store as never).value)).toEqual(['Alpha', 'Zulu']);
  });

  it('ignores a late answer for the workspace that was left', async () => {
    const store = use();
    const active = useActiveWorkspaceId();
    active.value = 'slow';
    const late = store.fetch();
    active.value = 'fast';
    await store.fetch();
    await late;
    expect(names(listOf(store as never).value)).toEqual(['Beta', 'Gamma']);
    active.value = null;
  });

  it('leaves the list as it was when a write fails', async () => {
    const store = use();
    await store.fetch();
    failWrites = true;
    await expect(store.create({ name: 'Alpha' })).rejects.toBeTruthy();
    await expect(store.remove('b')).rejects.toBeTruthy();
    expect(names(listOf(store as never).value)).toEqual(['Beta', 'Gamma']);
  });
});

describe('rate operations of a project', () => {
  it.each([
    ['fetchProjectRate', 'GET', '/api/projects/p1/rate'],
    ['fetchRates', 'GET', '/api/projects/p1/rates'],
  ] as const)('%s reads %s %s', async (operation, method, path) => {
    const rates = await useProjects()[operation]('p1');
    expect(rates).toEqual([{ id: 'r1', rate: 100, effectiveFrom: '2026-01-01' }]);
    expect(server.requests.map((r) => `${r.method} ${r.url}`)).toEqual([`${method} ${path}`]);
  });

  it('writes and deletes on the project and the tag level', async () => {
    const p = useProjects();
    await p.setProjectRate('p1', { rate: 1235, effectiveFrom: '2026-03-01' });
    await p.setRate('p1', { tagId: 't1', rate: 5000, effectiveFrom: '2026-03-02' });
    await p.deleteProjectRate('p1', 'r1');
    await p.deleteTagRate('p1', 'r1');
    expect(server.requests.map((r) => [r.method, r.url, r.body && JSON.parse(r.body)])).toEqual([
      ['POST', '/api/projects/p1/rate', { rate: 1235, effectiveFrom: '2026-03-01' }],
      ['POST', '/api/projects/p1/rates', { tagId: 't1', rate: 5000, effectiveFrom: '2026-03-02' }],
      ['DELETE', '/api/projects/p1/rate/r1', ''],
      ['DELETE', '/api/projects/p1/rates/r1', ''],
    ]);
  });
});
