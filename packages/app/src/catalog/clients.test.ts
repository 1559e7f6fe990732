// @vitest-environment happy-dom
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { setPageUrl } from '@/test/pageUrl';
import { json, startRecordingServer } from '@/test/httpServer';
import { clearState } from '@/core/state/useState';
import { byClientOf, filterReportEntries } from '@/reports/filters';
import type { TimeEntry } from '@/tracking/types';
import { clientFields, clientFigures, refusedForProjects, withClient } from './clients';
import { useClients } from './useClients';

let server: Awaited<ReturnType<typeof startRecordingServer>>;
const listed = (id: string, name: string, monthDuration = 0) => ({
  id,
  workspaceId: 'w',
  name,
  email: null,
  address: null,
  country: null,
  vatId: null,
  currency: 'CZK',
  archived: false,
  createdAt: '2026-12-01T00:00:00.000Z',
  updatedAt: '2026-12-01T00:00:00.000Z',
  monthDuration,
  monthEarnings: monthDuration ? [{ currency: 'CZK', total: 9000 }] : [],
});
// A record as create and update answer it: without the list's month figures.
const bare = (record: ReturnType<typeof listed>) =>
  Object.fromEntries(Object.entries(record).filter(([key]) => !key.startsWith('month')));
let stored = [listed('b', 'Beta', 5400), listed('g', 'Gamma')];

beforeAll(async () => {
  server = await startRecordingServer((req, res) => {
    const [path, query = ''] = req.url.split('?') as [string, string?];
    if (path === '/api/clients' && req.method === 'GET') return json(res, 200, stored);
    if (path === '/api/clients' && req.method === 'POST')
      return json(res, 201, bare({ ...listed('a', ''), ...JSON.parse(req.body) }));
    const id = /^\/api\/clients\/([^/]+)$/.exec(path)?.[1];
    const found = stored.find((c) => c.id === id);
    if (!found) return json(res, 404, { statusCode: 404, statusMessage: 'Client not found.' });
    if (req.method === 'PUT') return json(res, 200, bare({ ...found, ...JSON.parse(req.body) }));
    if (req.method === 'DELETE') {
      // Beta has projects: it goes only when forced.
      if (id === 'b' && !query.includes('force=true'))
        return json(res, 409, { statusCode: 409, statusMessage: 'Client has projects.' });
      stored = stored.filter((c) => c.id !== id);
      return json(res, 200, { ok: true });
    }
    json(res, 404, { statusCode: 404, statusMessage: 'Not found' });
  });
  setPageUrl(server.base + '/');
});
afterAll(() => server.close());
beforeEach(() => {
  clearState();
  stored = [listed('b', 'Beta', 5400), listed('g', 'Gamma')];
  server.requests.length = 0;
});

const names = (list: readonly { name: string }[]) => list.map((r) => r.name);

describe('the shared clients list', () => {
  it('keeps name order and month figures through create and update', async () => {
    const store = useClients();
    await store.fetch();
    const made = await store.create({ name: 'Alpha', country: 'CZ' });
    expect(made).toMatchObject({ name: 'Alpha', country: 'CZ', monthDuration: 0, monthEarnings: [] });
    expect(names(store.clients.value)).toEqual(['Alpha', 'Beta', 'Gamma']);
    const changed = await store.update('b', { vatId: 'CZ1' });
    expect(changed).toMatchObject({ vatId: 'CZ1', monthDuration: 5400 });
    expect(store.clients.value[1]).toMatchObject({ name: 'Beta', vatId: 'CZ1', monthDuration: 5400 });
    expect(store.clientName('g')).toBe('Gamma');
    expect(store.clientName(null)).toBeNull();
    expect(store.clientName('nobody')).toBeNull();
  });

  it('turns a refusal for projects into a forced delete only when asked', async () => {
    const store = useClients();
    await store.fetch();
    const refusal = await store.remove('b').catch((e: unknown) => e);
    expect(refusedForProjects(refusal)).toBe(true);
    expect(names(store.clients.value)).toEqual(['Beta', 'Gamma']);
    await store.removeWithProjects('b');
    expect(names(store.clients.value)).toEqual(['Gamma']);
    expect(server.requests.filter((r) => r.method === 'DELETE').map((r) => r.url)).toEqual([
      '/api/clients/b',
      '/api/clients/b?force=true',
    ]);
    await store.remove('g');
    expect(store.clients.value).toEqual([]);
  });
});

describe('client helpers', () => {
  it.each([
    [
      'blank texts are cleared and the country is capitalised',
      { name: ' Acme ', email: ' ', address: 'Line 1\nLine 2', country: 'cz', vatId: '', currency: 'EUR' },
      { name: 'Acme', email: null, address: 'Line 1\nLine 2', country: 'CZ', vatId: null, currency: 'EUR' },
    ],
    [
      'an empty address is none',
      { name: 'B', email: 'b@x.cz', address: '\n ', country: '', vatId: ' CZ9 ', currency: 'CZK' },
      { name: 'B', email: 'b@x.cz', address: null, country: null, vatId: 'CZ9', currency: 'CZK' },
    ],
  ])('%s', (_what, form, fields) => {
    expect(clientFields(form)).toEqual(fields);
  });

  it('shows dashes for a month without time or earnings', () => {
    expect(clientFigures({ monthDuration: 0, monthEarnings: [] }).map((f) => f.empty)).toEqual([true, true]);
    const busy = clientFigures({ monthDuration: 5400, monthEarnings: [{ currency: 'CZK', total: 9000 }] });
    expect(busy.map((f) => f.empty)).toEqual([false, false]);
    expect(busy[0]!.caption).toBe('this month');
  });

  it('names a project with its client', () => {
    expect(withClient('Portal', 'Acme')).toBe('Portal · Acme');
    expect(withClient('Portal', null)).toBe('Portal');
  });
});

describe('reports per client', () => {
  const group = (projectId: string | null, totalDuration: number, entryCount = 1) => ({
    projectId,
    projectName: projectId,
    projectColor: null,
    totalDuration,
    entryCount,
  });
  const clients: Record<string, { id: string; name: string }> = {
    site: { id: 'acme', name: 'Acme' },
    app: { id: 'acme', name: 'Acme' },
    shop: { id: 'globex', name: 'Globex' },
  };
  const clientOf = (projectId: string) => clients[projectId] ?? null;

  it('sums the project figures per client, the rest as "No client"', () => {
    const byProject = [
      group('site', 3600, 2),
      group('shop', 2700),
      group(null, 1200),
      group('app', 1800),
      group('own', 900),
    ];
    const byClient = byClientOf(byProject, clientOf);
    expect(byClient).toEqual([
      { clientId: 'acme', clientName: 'Acme', totalDuration: 5400, entryCount: 3 },
      { clientId: 'globex', clientName: 'Globex', totalDuration: 2700, entryCount: 1 },
      { clientId: null, clientName: 'No client', totalDuration: 2100, entryCount: 2 },
    ]);
    const sum = (rows: { totalDuration: number | string }[]) => rows.reduce((s, r) => s + Number(r.totalDuration), 0);
    expect(sum(byClient)).toBe(sum(byProject));
  });

  it("keeps the entries of the chosen clients' projects", () => {
    const entry = (id: string, projectId: string | null) =>
      ({
        id,
        description: id,
        startTime: '2026-12-01T09:00:00.000Z',
        endTime: '2026-12-01T10:00:00.000Z',
        projectId,
        project: projectId ? { id: projectId, name: projectId, color: null } : null,
        billable: true,
        timeEntryTags: [],
      }) as TimeEntry;
    const entries = [entry('1', 'site'), entry('2', 'shop'), entry('3', null), entry('4', 'app')];
    const kept = (clientIds: string[]) =>
      filterReportEntries(entries, { clientIds, clientOf: (p) => clientOf(p)?.id }).map((e) => e.id);
    expect(kept(['acme'])).toEqual(['1', '4']);
    expect(kept(['acme', 'globex'])).toEqual(['1', '2', '4']);
    expect(kept([])).toEqual(['1', '2', '3', '4']);
  });
});
