// @vitest-environment happy-dom
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ServerResponse } from 'node:http';
import { setPageUrl } from '@/test/pageUrl';
import { json, startRecordingServer, type RecordedRequest } from '@/test/httpServer';
import { clearState } from '@/core/state/useState';
import { onTimerMinute, useTimer } from './useTimer';
import { runningChanges, useTimerFields } from './useTimerFields';
import type { TimeEntry } from './types';

const entry = (id: string, startTime: string, extra: Partial<TimeEntry> = {}): TimeEntry => ({
  id,
  description: '',
  startTime,
  endTime: null,
  duration: null,
  projectId: null,
  project: null,
  billable: true,
  timeEntryTags: [],
  links: [],
  ...extra,
});

let handle: (req: RecordedRequest, res: ServerResponse) => void;
let server: Awaited<ReturnType<typeof startRecordingServer>>;

beforeAll(async () => {
  server = await startRecordingServer((req, res) => handle(req, res));
  setPageUrl(server.base + '/');
});
afterAll(() => server.close());
beforeEach(() => {
  clearState();
  server.requests.length = 0;
  onTimerMinute(null);
});
afterEach(async () => {
  // Stops any clock a test left running.
  handle = (req, res) => json(res, 200, { pushResults: [] });
  await useTimer()
    .stop()
    .catch(() => undefined);
  vi.useRealTimers();
});

const NOW = new Date('2026-03-09T10:00:00.000Z');

describe('the timer clock', () => {
  it('counts from the wall clock, not by ticks, and calls the minute hook on whole minutes', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval', 'Date'], now: NOW });
    handle = (req, res) => json(res, 200, entry('e1', '2026-03-09T09:59:01.000Z'));
    const minutes: boolean[] = [];
    onTimerMinute((running) => minutes.push(running));
    const timer = useTimer();
    await timer.fetchCurrent();
    expect(timer.isRunning.value).toBe(true);
    expect(timer.elapsed.value).toBe(59);

    vi.advanceTimersByTime(1000);
    expect(timer.elapsed.value).toBe(60);
    expect(minutes).toEqual([true]);

    // The machine sleeps for 30 s: no ticks, then one tick catches up with the wall clock.
    vi.setSystemTime(new Date(NOW.getTime() + 31_000 + 500));
    vi.advanceTimersByTime(1000);
    expect(timer.elapsed.value).toBe(91);
    expect(timer.formattedTime.value).toBe('00:01:31');
    expect(minutes).toEqual([true]);
  });

  it.each([
    ['nothing running', 0, '00:00:00'],
    ['one hundred hours', 100 * 3600, '100:00:00'],
  ])('formattedTime with %s', async (_name, seconds, text) => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval', 'Date'], now: NOW });
    const started = new Date(NOW.getTime() - seconds * 1000).toISOString();
    handle = (req, res) => json(res, 200, seconds ? entry('e1', started) : null);
    const timer = useTimer();
    await timer.fetchCurrent();
    expect(timer.formattedTime.value).toBe(text);
  });

  it('a failed look-up of the running entry leaves the timer idle and says nothing', async () => {
    handle = (req, res) => json(res, 200, entry('e1', NOW.toISOString()));
    const timer = useTimer();
    await timer.fetchCurrent();
    expect(timer.isRunning.value).toBe(true);
    handle = (req, res) => json(res, 500, { statusCode: 500, statusMessage: 'Down' });
    await expect(timer.fetchCurrent()).resolves.toBeUndefined();
    expect(timer.currentEntry.value).toBeNull();
    expect(timer.elapsed.value).toBe(0);
  });

  it('a look-up asked before a start does not undo it when its answer comes late', async () => {
    let answerLookUp: (() => void) | null = null;
    handle = (req, res) => {
      if (req.url.includes('/current')) answerLookUp = () => json(res, 200, null);
      else json(res, 201, entry('e2', NOW.toISOString()));
    };
    const timer = useTimer();
    const lookUp = timer.fetchCurrent();
    await vi.waitFor(() => expect(answerLookUp).not.toBeNull());
    await timer.start();
    answerLookUp!();
    await lookUp;
    expect(timer.currentEntry.value?.id).toBe('e2');
  });

  it('a new start time restarts the count from it', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval', 'Date'], now: NOW });
    handle = (req, res) => {
      if (req.method === 'PUT') return json(res, 200, entry('e1', JSON.parse(req.body).startTime));
      return json(res, 201, entry('e1', '2026-03-09T09:59:50.000Z'));
    };
    const timer = useTimer();
    await timer.start();
    expect(timer.elapsed.value).toBe(10);
    await timer.updateCurrent({ startTime: '2026-03-09T08:30:00.000Z' });
    expect(timer.elapsed.value).toBe(90 * 60);
  });
});

describe('updates of the running entry', () => {
  it('drops an answer that arrives after the timer stopped', async () => {
    let releasePut: () => void = () => undefined;
    handle = (req, res) => {
      if (req.url.endsWith('/start')) return json(res, 201, entry('e1', NOW.toISOString()));
      if (req.url.endsWith('/stop')) return json(res, 200, { ...entry('e1', NOW.toISOString()), pushResults: [] });
      if (req.method === 'PUT') {
        releasePut = () => json(res, 200, entry('e1', NOW.toISOString(), { description: 'late' }));
        return;
      }
    };
    const timer = useTimer();
    await timer.start({ description: 'first' });
    const update = timer.updateCurrent({ description: 'late' });
    await vi.waitFor(() => expect(server.requests.some((r) => r.method === 'PUT')).toBe(true));
    await timer.stop();
    releasePut();
    await update;
    expect(timer.currentEntry.value).toBeNull();
    expect(timer.isRunning.value).toBe(false);
  });

  it('drops an answer for an entry that another start replaced', async () => {
    let releasePut: () => void = () => undefined;
    let starts = 0;
    handle = (req, res) => {
      if (req.url.endsWith('/start')) return json(res, 201, entry(`e${++starts}`, NOW.toISOString()));
      if (req.method === 'PUT') {
        releasePut = () => json(res, 200, entry('e1', NOW.toISOString(), { description: 'old' }));
        return;
      }
    };
    const timer = useTimer();
    await timer.start();
    const update = timer.updateCurrent({ description: 'old' });
    await vi.waitFor(() => expect(server.requests.some((r) => r.method === 'PUT')).toBe(true));
    await timer.start();
    releasePut();
    await update;
    expect(timer.currentEntry.value).toMatchObject({ id: 'e2', description: '' });
  });

  it('merges a timely answer over the running entry', async () => {
    handle = (req, res) => {
      if (req.url.endsWith('/start')) return json(res, 201, entry('e1', NOW.toISOString(), { billable: false }));
      return json(res, 200, { id: 'e1', description: 'Writing' });
    };
    const timer = useTimer();
    await timer.start();
    await timer.updateCurrent({ description: 'Writing' });
    expect(timer.currentEntry.value).toMatchObject({ id: 'e1', description: 'Writing', billable: false });
  });

  it('sends nothing to update, sync or discard while idle', async () => {
    handle = (req, res) => json(res, 200, {});
    const timer = useTimer();
    await timer.updateCurrent({ description: 'x' });
    await timer.discard();
    await useTimerFields().syncIfRunning();
    expect(server.requests).toEqual([]);
  });

  it('starts with the fields given, or an empty body, and syncs only the fields that changed', async () => {
    handle = (req, res) => {
      if (req.url.endsWith('/start')) return json(res, 201, entry('e1', NOW.toISOString()));
      return json(res, 200, entry('e1', NOW.toISOString()));
    };
    const timer = useTimer();
    await timer.start();
    const fields = useTimerFields();
    fields.description.value = 'Review';
    fields.tagIds.value = ['t1'];
    fields.toggleBillable();
    await vi.waitFor(() => expect(server.requests.filter((r) => r.method === 'PUT')).toHaveLength(1));
    expect(JSON.parse(server.requests[0]!.body)).toEqual({});
    // The project was not touched: a write never carries what the page merely shows.
    expect(JSON.parse(server.requests[1]!.body)).toEqual({
      description: 'Review',
      tagIds: ['t1'],
      billable: false,
    });
  });
});

describe('runningChanges', () => {
  const running = {
    ...entry('e1', NOW.toISOString()),
    description: 'Review',
    projectId: 'p1',
    billable: true,
    timeEntryTags: [{ tag: { id: 't1', name: 'a', color: null } }, { tag: { id: 't2', name: 'b', color: null } }],
  } as TimeEntry;
  const same = { description: 'Review', projectId: 'p1', tagIds: ['t2', 't1'], billable: true };
  it.each([
    ['nothing changed (tags in another order)', same, {}],
    ['the project cleared', { ...same, projectId: null }, { projectId: null }],
    ['a tag fewer', { ...same, tagIds: ['t1'] }, { tagIds: ['t1'] }],
    [
      'description and billable',
      { ...same, description: 'Call', billable: false },
      { description: 'Call', billable: false },
    ],
  ])('%s', (_, values, changes) => expect(runningChanges(running, values)).toEqual(changes));
});
