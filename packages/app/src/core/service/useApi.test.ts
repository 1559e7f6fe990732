import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { createApiClient, errorMessage, errorStatus, type ApiClient } from './useApi';
import { createPlatform } from '@/core/platform/platform';
import { createFakeBridge, type FakeBridge } from '@/test/fakeBridge';
import { json, startRecordingServer } from '@/test/httpServer';

let server: Awaited<ReturnType<typeof startRecordingServer>>;

beforeAll(async () => {
  server = await startRecordingServer((req, res) => {
    const url = new URL(req.url, 'http://x');
    const status = Number(url.searchParams.get('status') ?? 200);
    if (url.pathname === '/api/fail') {
      if (req.headers['x-no-answer']) return void res.socket?.destroy();
      return json(res, status, { statusCode: status, statusMessage: `Failed with ${status}` });
    }
    if (url.pathname === '/api/bytes') {
      res.writeHead(200, { 'Content-Type': 'application/pdf' });
      return void res.end(Buffer.from('%PDF-1.7'));
    }
    json(res, 200, { ok: true, method: req.method, body: req.body ? JSON.parse(req.body) : null });
  });
});
afterAll(() => server.close());
beforeEach(() => void (server.requests.length = 0));

function client(bridge: FakeBridge | undefined, workspace: string | null = null): ApiClient {
  return createApiClient({
    platform: createPlatform(bridge),
    apiBase: server.base + '/',
    activeWorkspaceId: () => workspace,
    timeZone: () => 'Europe/Prague',
  });
}

const last = () => server.requests[server.requests.length - 1]!;

describe('request headers', () => {
  it.each([
    ['browser, no workspace', undefined, null, null, undefined, undefined],
    ['browser, workspace', undefined, null, 'ws-1', undefined, 'ws-1'],
    ['desktop, empty store', 'desktop', null, null, undefined, undefined],
    ['desktop, token and workspace', 'desktop', 'tok-1', 'ws-2', 'Bearer tok-1', 'ws-2'],
  ])('%s', async (_name, mode, token, workspace, authorization, workspaceHeader) => {
    const bridge = mode ? createFakeBridge() : undefined;
    if (bridge && token) bridge.files.set('auth.json', new Map([['token', token]]));
    await client(bridge, workspace).apiFetch('/api/echo');
    const headers = last().headers;
    expect(headers.authorization).toBe(authorization);
    expect(headers['x-workspace-id']).toBe(workspaceHeader);
    expect('x-workspace-id' in headers).toBe(workspaceHeader !== undefined);
    expect(headers['x-time-zone']).toBe('Europe/Prague');
  });

  it("replaces the caller's Authorization with the stored token and keeps its other headers", async () => {
    const bridge = createFakeBridge();
    bridge.files.set('auth.json', new Map([['token', 'stored']]));
    await client(bridge).apiFetch('/api/echo', { headers: { Authorization: 'Bearer mine', 'X-Extra': '1' } });
    expect(last().headers.authorization).toBe('Bearer stored');
    expect(last().headers['x-extra']).toBe('1');
  });

  it('reads the token afresh for every request', async () => {
    const bridge = createFakeBridge();
    const api = client(bridge);
    await api.setToken('first');
    await api.apiFetch('/api/echo');
    expect(last().headers.authorization).toBe('Bearer first');
    bridge.files.get('auth.json')!.set('token', 'changed-by-the-other-window');
    await api.apiFetch('/api/echo');
    expect(last().headers.authorization).toBe('Bearer changed-by-the-other-window');
  });

  it('sends JSON bodies and query parameters', async () => {
    const answer = await client(undefined).apiFetch<{ body: unknown; method: string }>('/api/echo', {
      method: 'POST',
      body: { name: 'Ada' },
      query: { limit: 10, from: '2026-01-01', empty: undefined },
    });
    expect(answer).toMatchObject({ method: 'POST', body: { name: 'Ada' } });
    expect(last().url).toBe('/api/echo?limit=10&from=2026-01-01');
    expect(last().headers['content-type']).toContain('application/json');
  });

  it('answers raw bytes for a blob response', async () => {
    const blob = await client(undefined).apiFetch<Blob>('/api/bytes', { responseType: 'blob' });
    expect(await blob.text()).toBe('%PDF-1.7');
  });
});

describe('retries', () => {
  it.each([
    ['GET', 408, 2],
    ['GET', 409, 2],
    ['GET', 425, 2],
    ['GET', 429, 2],
    ['GET', 500, 2],
    ['GET', 502, 2],
    ['GET', 503, 2],
    ['GET', 504, 2],
    ['GET', 400, 1],
    ['GET', 401, 1],
    ['GET', 404, 1],
    ['GET', 410, 1],
    ['POST', 503, 1],
    ['PUT', 503, 1],
    ['PATCH', 500, 1],
    ['DELETE', 502, 1],
  ] as const)('%s failing with %s is sent %s time(s)', async (method, status, times) => {
    const error = await client(undefined)
      .apiFetch(`/api/fail?status=${status}`, { method })
      .catch((e: unknown) => e);
    expect(server.requests).toHaveLength(times);
    expect(errorStatus(error)).toBe(status);
    expect((error as { response: { status: number } }).response.status).toBe(status);
    expect(errorMessage(error)).toBe(`Failed with ${status}`);
  });

  it.each([
    ['GET', 2],
    ['POST', 1],
  ] as const)('%s that gets no answer is sent %s time(s)', async (method, times) => {
    const error = await client(undefined)
      .apiFetch('/api/fail', { method, headers: { 'X-No-Answer': '1' } })
      .catch((e: unknown) => e);
    expect(error).toBeInstanceOf(Error);
    expect(errorStatus(error)).toBeUndefined();
    expect(server.requests).toHaveLength(times);
  });
});

describe('token store', () => {
  it('stores, replaces and removes the token in auth.json', async () => {
    const bridge = createFakeBridge();
    const api = client(bridge);
    expect(await api.getToken()).toBeNull();
    await api.setToken('abc');
    expect(bridge.files.get('auth.json')!.get('token')).toBe('abc');
    expect(await api.getToken()).toBe('abc');
    await api.setToken(null);
    expect(bridge.files.get('auth.json')!.has('token')).toBe(false);
    await api.setToken('again');
    await api.setToken('');
    expect(bridge.files.get('auth.json')!.has('token')).toBe(false);
  });

  it('treats a failing store as empty and ignores failed writes', async () => {
    const bridge = createFakeBridge();
    bridge.files.set('auth.json', new Map([['token', 'kept']]));
    bridge.failStores = true;
    const api = client(bridge);
    expect(await api.getToken()).toBeNull();
    await expect(api.setToken('new')).resolves.toBeUndefined();
    await api.apiFetch('/api/echo');
    expect(last().headers.authorization).toBeUndefined();
  });

  it('does nothing in browser mode', async () => {
    const api = client(undefined);
    await api.setToken('abc');
    expect(await api.getToken()).toBeNull();
  });
});
