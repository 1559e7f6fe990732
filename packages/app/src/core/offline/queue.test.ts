import 'fake-indexeddb/auto';
import { describe, expect, it } from 'vitest';
import { reactive } from 'vue';
import { createOfflineQueue, type Delivery, type QueuedChange, type QueueStorage } from './queue';
import { createFakeBridge } from '@/test/fakeBridge';
import { createPlatform } from '@/core/platform/platform';
import { indexedDbStorage, shellStorage } from './storage';

function change(key: string, more: Partial<QueuedChange> = {}): QueuedChange {
  return {
    key,
    at: '2026-12-14T10:02:00.000Z',
    method: 'PUT',
    path: `/api/x/${key}`,
    workspaceId: 'w1',
    kind: 'edit',
    ...more,
  };
}

function memoryStorage(): QueueStorage & { saved: QueuedChange[] } {
  const s = {
    saved: [] as QueuedChange[],
    load: async () => structuredClone(s.saved),
    save: async (list: QueuedChange[]) => {
      s.saved = structuredClone(list);
    },
  };
  return s;
}

// A stand-in service: answers from a list of outcomes per call, and records what it was sent.
function service(outcomes: ((c: QueuedChange) => Delivery)[]) {
  const sent: QueuedChange[] = [];
  let i = 0;
  const send = async (c: QueuedChange): Promise<Delivery> => {
    sent.push(structuredClone(c));
    const next = outcomes[Math.min(i++, outcomes.length - 1)]!;
    return next(c);
  };
  return { sent, send };
}

const done =
  (answer: unknown = {}) =>
  () => ({ kind: 'done' as const, answer });
const offline = () => ({ kind: 'offline' as const });

describe('offline queue', () => {
  it('sends oldest first and stops at the first change that gets no answer, keeping it and the rest', async () => {
    const storage = memoryStorage();
    const svc = service([done(), offline]);
    const queue = createOfflineQueue(storage, svc.send);
    for (const key of ['a', 'b', 'c']) await queue.add(change(key));
    expect(await queue.flush()).toBe('offline');
    expect(svc.sent.map((c) => c.key)).toEqual(['a', 'b']);
    expect(queue.pending.value.map((c) => c.key)).toEqual(['b', 'c']);
    expect(storage.saved.map((c) => c.key)).toEqual(['b', 'c']);
  });

  it('resends a change under the key it was made with, however often it is tried', async () => {
    const svc = service([offline, offline, done()]);
    const queue = createOfflineQueue(memoryStorage(), svc.send);
    await queue.add(change('stop-1', { body: { endTime: '2026-12-14T10:02:00.000Z' } }));
    await queue.flush();
    await queue.flush();
    expect(await queue.flush()).toBe('empty');
    expect(svc.sent.map((c) => c.key)).toEqual(['stop-1', 'stop-1', 'stop-1']);
    expect(new Set(svc.sent.map((c) => JSON.stringify(c.body))).size).toBe(1);
  });

  it('gives later changes the real id of an entry made offline, and the version it got', async () => {
    const svc = service([
      done({ id: 'real-1', updatedAt: '2026-12-14T10:00:00.001Z' }),
      done({ id: 'real-1', updatedAt: '2026-12-14T10:05:00.000Z' }),
      done({ ok: true }),
    ]);
    const queue = createOfflineQueue(memoryStorage(), svc.send);
    await queue.add(
      change('start', {
        method: 'POST',
        path: '/api/time-entries/start',
        creates: 'local-1',
        target: 'local-1',
        draft: { id: 'local-1' },
      }),
    );
    await queue.add(
      change('stop', {
        path: '/api/time-entries/local-1',
        target: 'local-1',
        versioned: true,
        body: { endTime: 'x' },
        draft: { id: 'local-1' },
      }),
    );
    await queue.add(
      change('delete', {
        method: 'DELETE',
        path: '/api/time-entries/local-1',
        target: 'local-1',
        versioned: true,
        body: {},
      }),
    );
    expect(await queue.flush()).toBe('empty');
    expect(svc.sent[1]).toMatchObject({ path: '/api/time-entries/real-1', target: 'real-1', draft: { id: 'real-1' } });
    expect(svc.sent[1]!.body).toEqual({ endTime: 'x', expectedUpdatedAt: '2026-12-14T10:00:00.001Z' });
    // Made on top of the stop: checked against the version the stop left.
    expect(svc.sent[2]).toMatchObject({
      path: '/api/time-entries/real-1',
      body: { expectedUpdatedAt: '2026-12-14T10:05:00.000Z' },
    });
  });

  it('holds a conflict until the person chooses: mine is sent again without the check, theirs drops the change', async () => {
    for (const choice of ['mine', 'theirs'] as const) {
      const svc = service([() => ({ kind: 'conflict', current: { id: 'e1', description: 'theirs' } }), done()]);
      const queue = createOfflineQueue(memoryStorage(), svc.send);
      await queue.add(
        change('edit', { body: { description: 'mine', expectedUpdatedAt: 'v0' }, versioned: true, target: 'e1' }),
      );
      await queue.add(change('later'));
      expect(await queue.flush()).toBe('conflict');
      expect(queue.conflict.value?.current).toEqual({ id: 'e1', description: 'theirs' });
      expect(await queue.flush()).toBe('conflict');
      expect(svc.sent).toHaveLength(1);
      await queue.resolve(choice);
      expect(await queue.flush()).toBe('empty');
      const rest = svc.sent.slice(1);
      if (choice === 'mine') {
        expect(rest.map((c) => c.body)).toEqual([{ description: 'mine' }, undefined]);
        expect(rest[0]!.key).not.toBe('edit');
      } else {
        expect(rest.map((c) => c.key)).toEqual(['later']);
      }
    }
  });

  it('drops a change the service refused and goes on with the next, telling who listens', async () => {
    const refused: string[] = [];
    const svc = service([() => ({ kind: 'refused', error: new Error('no') }), done()]);
    const queue = createOfflineQueue(memoryStorage(), svc.send, { onRefused: (c) => refused.push(c.key) });
    await queue.add(change('bad'));
    await queue.add(change('good'));
    expect(await queue.flush()).toBe('empty');
    expect(refused).toEqual(['bad']);
    expect(svc.sent.map((c) => c.key)).toEqual(['bad', 'good']);
  });

  it('never sends two changes at once, also when asked to flush twice', async () => {
    let open = 0;
    let most = 0;
    const send = async (): Promise<Delivery> => {
      most = Math.max(most, ++open);
      await new Promise((r) => setTimeout(r, 5));
      open -= 1;
      return { kind: 'done', answer: {} };
    };
    const queue = createOfflineQueue(memoryStorage(), send);
    for (const key of ['a', 'b', 'c']) await queue.add(change(key));
    await Promise.all([queue.flush(), queue.flush()]);
    expect(most).toBe(1);
    expect(queue.pending.value).toHaveLength(0);
  });

  it("sends only the changes of the person signed in; another person's wait for their sign-in", async () => {
    let who = 'bob';
    const svc = service([done()]);
    const queue = createOfflineQueue(memoryStorage(), svc.send, { eligible: (c) => c.owner === who });
    await queue.add(change('alice-1', { owner: 'alice' }));
    await queue.add(change('bob-1', { owner: 'bob' }));
    expect(await queue.flush()).toBe('empty');
    expect(svc.sent.map((c) => c.key)).toEqual(['bob-1']);
    who = 'alice';
    await queue.flush();
    expect(svc.sent.map((c) => c.key)).toEqual(['bob-1', 'alice-1']);
  });

  it("stores a change that holds a page's reactive entry (IndexedDB cannot clone those)", async () => {
    const name = `queue-test-${crypto.randomUUID()}`;
    const shown = reactive({ id: 'e1', timeEntryTags: [{ tag: { id: 't', name: 'T' } }] });
    const queue = createOfflineQueue(indexedDbStorage(name), service([offline]).send);
    await queue.add(change('stop', { draft: shown }));
    shown.timeEntryTags.push({ tag: { id: 'u', name: 'U' } });
    const again = createOfflineQueue(indexedDbStorage(name), service([offline]).send);
    await again.load();
    expect(again.pending.value[0]!.draft).toEqual({ id: 'e1', timeEntryTags: [{ tag: { id: 't', name: 'T' } }] });
  });

  it('survives a reload in IndexedDB: a new queue reads the changes, keys and instants of the last one', async () => {
    const name = `queue-test-${crypto.randomUUID()}`;
    const first = createOfflineQueue(indexedDbStorage(name), service([offline]).send);
    await first.add(change('k1', { at: '2026-12-14T10:02:00.000Z', body: { endTime: '2026-12-14T10:02:00.000Z' } }));
    await first.add(change('k2'));
    await first.flush();

    const svc = service([done()]);
    const second = createOfflineQueue(indexedDbStorage(name), svc.send);
    await second.load();
    expect(second.pending.value.map((c) => [c.key, c.at])).toEqual([
      ['k1', '2026-12-14T10:02:00.000Z'],
      ['k2', '2026-12-14T10:02:00.000Z'],
    ]);
    expect(await second.flush()).toBe('empty');
    expect(svc.sent.map((c) => c.key)).toEqual(['k1', 'k2']);
    const third = createOfflineQueue(indexedDbStorage(name), svc.send);
    await third.load();
    expect(third.pending.value).toHaveLength(0);
  });

  it("keeps the desktop program's queue in the shell's store, written to disk with every change", async () => {
    const bridge = createFakeBridge();
    const platform = createPlatform(bridge);
    const first = createOfflineQueue(shellStorage(platform), service([offline]).send);
    await first.add(change('k1'));
    expect(bridge.files.get('offline.json')!.get('changes')).toMatchObject([{ key: 'k1' }]);
    const commands = bridge.calls.map((c) => c.command);
    expect(commands.lastIndexOf('store.save')).toBeGreaterThan(commands.lastIndexOf('store.set'));
    const second = createOfflineQueue(shellStorage(platform), service([done()]).send);
    await second.load();
    expect(second.pending.value.map((c) => c.key)).toEqual(['k1']);
  });
});
