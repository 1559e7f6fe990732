import { computed, ref, watch } from 'vue';
import { useAuth } from '@/core/auth/useAuth';
import { platform, type Platform } from '@/core/platform';
import { useActiveWorkspaceId } from '@/core/workspaces/activeWorkspaceId';
import { sendQueued, unanswered } from './api';
import { createOfflineQueue, type OfflineQueue, type QueueHooks, type QueuedChange } from './queue';
import { indexedDbStorage, shellStorage } from './storage';

export { unanswered };

/** How long the queue waits before asking the service again. */
export const RETRY_MS = 3_000;

export function newKey(): string {
  return crypto.randomUUID();
}

/** What a change is before the queue gives it its key, instant and workspace. */
export type PlannedChange = Omit<QueuedChange, 'key' | 'at' | 'workspaceId'> & { at?: string; key?: string };

export type WriteResult<T> = { queued: false; answer: T } | { queued: true; change: QueuedChange };

interface OfflineQueueState {
  queue: OfflineQueue;
  hooks: Required<QueueHooks>;
  timer: ReturnType<typeof setTimeout> | null;
  loaded: Promise<void>;
}

let state: OfflineQueueState | null = null;
// Whether the last try to reach the service got no answer.
const unreachable = ref(false);

function storageFor(p: Platform) {
  return p.isDesktop ? shellStorage(p) : indexedDbStorage();
}

// Listeners set by the pages that show what the queue did; a hook of the queue calls them all.
const refusedListeners = new Set<QueueHooks['onRefused']>();
const deliveredListeners = new Set<QueueHooks['onDelivered']>();

// Changes wait for the sign-in of the person who made them; another person's never go out under
// this one's sign-in.
function signedInId(): string | null {
  return useAuth().user.value?.id ?? null;
}
const mine = (change: QueuedChange) => change.owner === signedInId();

function setUp(): OfflineQueueState {
  const hooks: Required<QueueHooks> = {
    eligible: mine,
    onRefused: (change, error) => refusedListeners.forEach((l) => l?.(change, error)),
    onDelivered: (change, answer) => deliveredListeners.forEach((l) => l?.(change, answer)),
  };
  const queue = createOfflineQueue(storageFor(platform), sendQueued, hooks);
  const s: OfflineQueueState = { queue, hooks, timer: null, loaded: Promise.resolve() };
  s.loaded = queue.load().catch(() => undefined);
  // Only one window sends (the floating widget adds to the same store and leaves the sending to
  // the main window), so two windows never race through the same changes.
  if (platform.windowLabel !== 'widget') {
    void s.loaded.then(() => schedule(0));
    watch(signedInId, (id) => {
      if (id) schedule(0);
    });
    if (typeof window !== 'undefined') window.addEventListener('online', () => schedule(0));
  }
  return s;
}

function schedule(delay: number): void {
  const s = state;
  if (!s || platform.windowLabel === 'widget') return;
  if (s.timer !== null) clearTimeout(s.timer);
  s.timer = setTimeout(() => {
    s.timer = null;
    void flushNow();
  }, delay);
}

async function flushNow(): Promise<void> {
  const s = state;
  if (!s) return;
  // Another window may have added changes to the stored list.
  await s.queue.load().catch(() => undefined);
  const result = await s.queue.flush();
  unreachable.value = result === 'offline';
  if (result === 'offline') schedule(RETRY_MS);
}

/**
 * The window's queue of changes made while the service could not be reached. Only the entry
 * actions of the timer and the list use it; every other write still fails at once.
 */
export function useOfflineQueue() {
  state ??= setUp();
  const s = state;
  const workspaceId = useActiveWorkspaceId();

  /**
   * Sends a change now by `direct` (the request made while online, under a key of its own), or
   * queues its offline form when the service does not answer, or when earlier changes still wait
   * (it must not overtake them). Rejects only when the service refused the change.
   */
  async function write<T>(planned: PlannedChange, direct: (key: string) => Promise<T>): Promise<WriteResult<T>> {
    await s.loaded;
    const change: QueuedChange = {
      ...planned,
      key: planned.key ?? newKey(),
      at: planned.at ?? new Date().toISOString(),
      workspaceId: workspaceId.value,
      owner: signedInId() ?? undefined,
    };
    if (!s.queue.pending.value.some(mine)) {
      try {
        return { queued: false, answer: await direct(newKey()) };
      } catch (error) {
        if (!unanswered(error)) throw error;
        unreachable.value = true;
      }
    }
    await s.queue.add(change);
    schedule(unreachable.value ? RETRY_MS : 0);
    return { queued: true, change };
  }

  return {
    /** The signed-in person's changes still waiting, oldest first. */
    pending: computed(() => s.queue.pending.value.filter(mine)),
    conflict: s.queue.conflict,
    /** The signed-in person's changes still waiting. */
    waiting: computed(() => s.queue.pending.value.filter(mine).length),
    /** True while the service gives no answer to the queue. */
    unreachable: computed(() => unreachable.value),
    write,
    async resolve(choice: 'mine' | 'theirs') {
      const open = s.queue.conflict.value;
      await s.queue.resolve(choice);
      // Keeping theirs settles the change as well: the pages read the service's version.
      if (open && choice === 'theirs') s.hooks.onDelivered(open.change, open.current);
      schedule(0);
    },
    flush: flushNow,
    onRefused(listener: NonNullable<QueueHooks['onRefused']>) {
      refusedListeners.add(listener);
      return () => refusedListeners.delete(listener);
    },
    onDelivered(listener: NonNullable<QueueHooks['onDelivered']>) {
      deliveredListeners.add(listener);
      return () => deliveredListeners.delete(listener);
    },
  };
}
