// @vitest-environment happy-dom
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { watch } from 'vue';
import { setPageUrl } from '@/test/pageUrl';
import { json, startRecordingServer, type RecordedRequest } from '@/test/httpServer';
import { clearState } from '@/core/state/useState';
import { useTimeEntries } from './useTimeEntries';
import { localDayKey } from './grouping';
import type { TimeEntry } from './types';

// Times are UTC; the tests run in Europe/Prague, so both entries start on 2026-03-09 there.
const entry = (id: string, startTime: string, endTime: string, extra: Partial<TimeEntry> = {}): TimeEntry => ({
  id,
  workspaceId: 'w1',
  userId: 'u1',
  description: 'Writing',
  startTime,
  endTime,
  duration: (Date.parse(endTime) - Date.parse(startTime)) / 1000,
  projectId: null,
  project: null,
  billable: true,
  timeEntryTags: [],
  links: [],
  ...extra,
});

const stored = [
  entry('e2', '2026-03-09T12:00:00.000Z', '2026-03-09T13:00:00.000Z'),
  entry('e1', '2026-03-09T08:00:00.000Z', '2026-03-09T10:00:00.000Z'),
];
const day = localDayKey(stored[0]!.startTime);

let server: Awaited<ReturnType<typeof startRecordingServer>>;
// The service: the list, its day totals, and an edit that answers the entry with the sent fields.
function answer(req: RecordedRequest, res: Parameters<typeof json>[0]) {
  const path = new URL(req.url, 'http://x').pathname;
  if (req.method === 'GET' && path === '/api/time-entries') return json(res, 200, { entries: stored, total: 2 });
  if (req.method === 'GET' && path === '/api/time-entries/daily-totals')
    return json(res, 200, { dailyTotals: [{ date: day, totalDuration: 3 * 3600 }] });
  const edited = /^\/api\/time-entries\/(\w+)$/.exec(path);
  if (req.method === 'PUT' && edited) {
    const before = stored.find((e) => e.id === edited[1])!;
    const changes = JSON.parse(req.body) as Partial<TimeEntry>;
    const after = { ...before, ...changes };
    after.duration = (Date.parse(after.endTime!) - Date.parse(after.startTime)) / 1000;
    return json(res, 200, after);
  }
  json(res, 404, { statusCode: 404, statusMessage: 'Not found' });
}

beforeAll(async () => {
  server = await startRecordingServer(answer);
  setPageUrl(server.base + '/');
});
afterAll(() => server.close());
beforeEach(() => clearState());

async function loadedStore() {
  const store = useTimeEntries();
  await store.fetch({ limit: 50 });
  server.requests.length = 0;
  return store;
}
const sent = () => server.requests.map((r) => `${r.method} ${new URL(r.url, 'http://x').pathname}`);

describe('an edit of one entry', () => {
  it('sends one PUT and puts the answer in its row: no list or day total is read again', async () => {
    const store = await loadedStore();
    await store.update('e1', { description: 'Writing the report' });
    expect(sent()).toEqual(['PUT /api/time-entries/e1']);
    expect(store.entries.value.map((e) => [e.id, e.description])).toEqual([
      ['e2', 'Writing'],
      ['e1', 'Writing the report'],
    ]);
    expect(store.dailyTotals.value[day]).toBe(3 * 3600);
    expect(store.figuresChanged.value).toBe(0);
  });

  it.each([
    ['a later end', { endTime: '2026-03-09T10:30:00.000Z' }, 3.5 * 3600, 1, ['PUT /api/time-entries/e1']],
    ['an earlier end', { endTime: '2026-03-09T09:00:00.000Z' }, 2 * 3600, 1, ['PUT /api/time-entries/e1']],
    ['not billable', { billable: false }, 3 * 3600, 1, ['PUT /api/time-entries/e1']],
    [
      'a new start (the row may belong on another page)',
      { startTime: '2026-03-09T07:00:00.000Z' },
      3 * 3600,
      1,
      ['PUT /api/time-entries/e1', 'GET /api/time-entries', 'GET /api/time-entries/daily-totals'],
    ],
  ])('with %s moves the day total in place and says figures changed', async (_, changes, total, figures, calls) => {
    const store = await loadedStore();
    await store.update('e1', changes);
    expect([...sent()].sort()).toEqual([...calls].sort());
    expect(store.dailyTotals.value[day]).toBe(total);
    expect(store.figuresChanged.value).toBe(figures);
  });

  it('of a group sends one PUT per entry and changes the rows together, so the group never splits', async () => {
    const store = await loadedStore();
    const lists: string[][] = [];
    watch(store.entries, (list) => lists.push(list.map((e) => `${e.id}:${e.billable}`)), { flush: 'sync' });
    await store.update(['e1', 'e2'], { billable: false });
    expect([...sent()].sort()).toEqual(['PUT /api/time-entries/e1', 'PUT /api/time-entries/e2']);
    expect(lists).toEqual([['e2:false', 'e1:false']]);
  });
});
