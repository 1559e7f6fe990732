// @vitest-environment happy-dom
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { setPageUrl } from '@/test/pageUrl';
import { json, startRecordingServer } from '@/test/httpServer';
import { clearState, endSession } from '@/core/state/useState';
import { settleActiveId } from './settle';
import { onWorkspaceSwitch, useWorkspaces } from './useWorkspaces';
import { useFeatureFlags } from '@/core/flags/useFeatureFlags';
import type { Workspace, WorkspaceRole } from './types';

const ws = (id: string, personal: boolean, role: WorkspaceRole = 'owner', name = id): Workspace => ({
  id,
  name,
  slug: id,
  description: null,
  personal,
  role,
  memberCount: 1,
  currency: 'EUR',
  timeZone: 'UTC',
});

describe('settleActiveId', () => {
  const personal = ws('me', true);
  const team = ws('team', false, 'member');
  it.each([
    ['nothing active takes the personal workspace', [team, personal], null, 'me'],
    ['an active id still listed stays', [personal, team], 'team', 'team'],
    ['an id no longer listed falls back to the personal workspace', [personal, team], 'gone', 'me'],
    ['nothing active and no personal workspace stays empty', [team], null, null],
    ['an unlisted id with no personal workspace is dropped', [team], 'gone', null],
    ['an empty list leaves nothing active', [], 'gone', null],
  ])('%s', (_name, list, active, expected) => expect(settleActiveId(list, active)).toBe(expected));
});

let workspaces: Workspace[] = [];
let flags: Record<string, unknown> = {};
let failWorkspaces = false;
let failFlags = false;
let server: Awaited<ReturnType<typeof startRecordingServer>>;

beforeAll(async () => {
  server = await startRecordingServer((req, res) => {
    const path = req.url.split('?')[0];
    if (path === '/api/workspaces' && req.method === 'GET') {
      return failWorkspaces ? json(res, 500, { statusCode: 500, statusMessage: 'Down' }) : json(res, 200, workspaces);
    }
    if (path === '/api/feature-flags') return failFlags ? json(res, 503, {}) : json(res, 200, flags);
    if (path === '/api/projects-probe') return json(res, 200, []);
    if (path === '/api/workspaces' && req.method === 'POST') {
      const created = { ...ws('new', false), ...JSON.parse(req.body) };
      workspaces = [...workspaces, created];
      return json(res, 200, created);
    }
    if (path?.startsWith('/api/workspaces/') && req.method === 'DELETE') {
      workspaces = workspaces.filter((w) => w.id !== path.slice('/api/workspaces/'.length));
      return json(res, 200, {});
    }
    json(res, 404, { statusCode: 404, statusMessage: 'Not found' });
  });
  // Same origin as the pages served by the service: relative paths and cookies just work.
  setPageUrl(server.base + '/');
});
afterAll(() => server.close());

beforeEach(() => {
  clearState();
  document.cookie = 'active-workspace-id=; Max-Age=0; Path=/';
  server.requests.length = 0;
  workspaces = [ws('team-b', false, 'viewer', 'B team'), ws('me', true), ws('team-a', false, 'admin', 'A team')];
  flags = { 'bug-report': true, beta: false, junk: 'yes' };
  failWorkspaces = false;
  failFlags = false;
});

const cookie = () => document.cookie.match(/(?:^|; )active-workspace-id=([^;]*)/)?.[1] ?? null;
const requestsTo = (path: string) => server.requests.filter((r) => r.url.startsWith(path));

describe('useWorkspaces', () => {
  it('with no list is personal with the owner role', () => {
    const w = useWorkspaces();
    expect(w.activeWorkspace.value).toBeNull();
    expect(w.isPersonalWorkspace.value).toBe(true);
    expect(w.currentRole.value).toBe('owner');
    expect(w.canManageMembers.value).toBe(true);
  });

  it('on a first start sends no workspace header, then settles on the personal workspace and writes the cookie', async () => {
    const w = useWorkspaces();
    await w.fetchWorkspaces();
    expect(requestsTo('/api/workspaces')[0]!.headers['x-workspace-id']).toBeUndefined();
    expect(w.activeWorkspaceId.value).toBe('me');
    expect(cookie()).toBe('me');
    await useFeatureFlags().fetchFlags();
    expect(requestsTo('/api/feature-flags')[0]!.headers['x-workspace-id']).toBe('me');
  });

  it('starts from the cookie and replaces a workspace the person left', async () => {
    document.cookie = 'active-workspace-id=left-long-ago; Path=/';
    const w = useWorkspaces();
    expect(w.activeWorkspaceId.value).toBe('left-long-ago');
    await w.fetchWorkspaces();
    expect(requestsTo('/api/workspaces')[0]!.headers['x-workspace-id']).toBe('left-long-ago');
    expect(w.activeWorkspaceId.value).toBe('me');
    expect(cookie()).toBe('me');
  });

  it.each([
    ['team-a', 'admin', true, false],
    ['team-b', 'viewer', false, false],
    ['me', 'owner', true, true],
  ] as const)('in %s the role is %s', async (id, role, canManage, personal) => {
    const w = useWorkspaces();
    await w.fetchWorkspaces();
    await w.switchWorkspace(id);
    expect(w.currentRole.value).toBe(role);
    expect(w.canManageMembers.value).toBe(canManage);
    expect(w.canEditResources.value).toBe(canManage);
    expect(w.isPersonalWorkspace.value).toBe(personal);
  });

  it('a member can neither manage members nor edit resources', async () => {
    workspaces = [ws('me', true), ws('t', false, 'member')];
    const w = useWorkspaces();
    await w.fetchWorkspaces();
    await w.switchWorkspace('t');
    expect([w.canManageMembers.value, w.canEditResources.value]).toEqual([false, false]);
  });

  it('switching stores the id first, then reloads flags and registered lists with the new header', async () => {
    const reloadProjects = vi.fn(async () => {
      await fetch(server.base + '/api/projects-probe', { headers: { 'X-Seen': cookie() ?? '' } });
    });
    onWorkspaceSwitch('projects', reloadProjects);
    const w = useWorkspaces();
    await w.fetchWorkspaces();
    server.requests.length = 0;
    reloadProjects.mockClear();

    await w.switchWorkspace('team-a');
    expect(cookie()).toBe('team-a');
    expect(reloadProjects).toHaveBeenCalledTimes(1);
    expect(requestsTo('/api/projects-probe')[0]!.headers['x-seen']).toBe('team-a');
    expect(requestsTo('/api/feature-flags')[0]!.headers['x-workspace-id']).toBe('team-a');
    expect(useFeatureFlags().flags.value).toEqual({ 'bug-report': true, beta: false });
    expect(useFeatureFlags().isEnabled('bug-report')).toBe(true);
    expect(useFeatureFlags().isEnabled('missing')).toBe(false);

    server.requests.length = 0;
    await w.switchWorkspace('team-a');
    expect(server.requests).toHaveLength(0);
    expect(reloadProjects).toHaveBeenCalledTimes(1);
  });

  it('a corrected active id reloads flags and registered lists with the new header, like a switch', async () => {
    document.cookie = 'active-workspace-id=left-long-ago; Path=/';
    const reloadProjects = vi.fn(async () => {
      await fetch(server.base + '/api/projects-probe', { headers: { 'X-Seen': cookie() ?? '' } });
    });
    onWorkspaceSwitch('projects', reloadProjects);
    const w = useWorkspaces();
    await w.fetchWorkspaces();
    expect(reloadProjects).toHaveBeenCalledTimes(1);
    expect(requestsTo('/api/projects-probe')[0]!.headers['x-seen']).toBe('me');
    expect(requestsTo('/api/feature-flags')[0]!.headers['x-workspace-id']).toBe('me');

    // An id that stays as it was reloads nothing.
    server.requests.length = 0;
    await w.fetchWorkspaces();
    expect(reloadProjects).toHaveBeenCalledTimes(1);
    expect(requestsTo('/api/feature-flags')).toHaveLength(0);
  });

  it('the end of a session forgets the workspaces, the active id and its cookie, and the reloaders', async () => {
    const reloadProjects = vi.fn(async () => undefined);
    onWorkspaceSwitch('projects', reloadProjects);
    const w = useWorkspaces();
    await w.fetchWorkspaces();
    await w.switchWorkspace('team-a');
    expect(reloadProjects).toHaveBeenCalled();
    reloadProjects.mockClear();

    endSession();
    // The same refs, seen by every component that already holds them.
    expect(w.workspaces.value).toEqual([]);
    expect(w.activeWorkspaceId.value).toBeNull();
    expect(cookie() || null).toBeNull();
    server.requests.length = 0;
    await w.fetchWorkspaces();
    expect(requestsTo('/api/workspaces')[0]!.headers['x-workspace-id']).toBeUndefined();
    expect(w.activeWorkspaceId.value).toBe('me');
    expect(reloadProjects).not.toHaveBeenCalled();
  });

  it('after deleting the active workspace the personal one becomes active', async () => {
    const w = useWorkspaces();
    await w.fetchWorkspaces();
    await w.switchWorkspace('team-a');
    await w.deleteWorkspace('team-a');
    expect(w.activeWorkspaceId.value).toBe('me');
    expect(w.workspaces.value.map((x) => x.id)).toEqual(['team-b', 'me']);
  });

  it('a failed load empties the list and keeps the active id', async () => {
    const w = useWorkspaces();
    await w.fetchWorkspaces();
    await w.switchWorkspace('team-b');
    failWorkspaces = true;
    await w.fetchWorkspaces();
    expect(w.workspaces.value).toEqual([]);
    expect(w.activeWorkspaceId.value).toBe('team-b');
    expect(w.loading.value).toBe(false);
  });

  it('creating a workspace reloads the list and returns the created record', async () => {
    const w = useWorkspaces();
    const created = await w.createWorkspace({ name: 'Studio', slug: 'studio' });
    expect(created.name).toBe('Studio');
    expect(w.workspaces.value.some((x) => x.name === 'Studio')).toBe(true);
  });

  it('failed flags leave none enabled', async () => {
    flags = { 'bug-report': true };
    const f = useFeatureFlags();
    await f.fetchFlags();
    expect(f.isEnabled('bug-report')).toBe(true);
    failFlags = true;
    await f.fetchFlags();
    expect(f.isEnabled('bug-report')).toBe(false);
  });
});
