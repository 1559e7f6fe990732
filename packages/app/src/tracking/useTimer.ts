import { computed, readonly } from 'vue';
import { entriesApi, entryPaths } from './api';
import { onSessionEnd, useState } from '@/core/state/useState';
import { formatDuration } from '@/core/format';
import { unanswered, useOfflineQueue } from '@/core/offline/useOfflineQueue';
import { draftOf, entryPath, localId, runningAfter, versionOf } from './offline/entryChanges';
import type { EntryChanges, StoppedEntry, TimeEntry } from './types';

type MinuteHook = (timerRunning: boolean) => void;

// One clock per window: starting it always replaces the one before, whoever started it.
let clock: ReturnType<typeof setInterval> | null = null;
let minuteHook: MinuteHook | null = null;
// Moves on with every start, stop and discard: a read of the running entry that was asked before
// one of them must not put back what it replaced (a hot key pressed while the page still loads).
let changes = 0;
// The timer reads the service again once a change that waited offline has been delivered.
let followingDeliveries = false;

onSessionEnd(() => {
  if (clock !== null) clearInterval(clock);
  clock = null;
});

// A hidden or minimized window shows no seconds: its clock rests and catches up from the wall
// clock when the window is back. The floating widget keeps a clock of its own.
let restartClock: (() => void) | null = null;
if (typeof document !== 'undefined') {
  document.addEventListener('visibilitychange', () => restartClock?.());
}

/** Called on each tick whose elapsed count is a whole number of minutes (the reminder check). */
export function onTimerMinute(hook: MinuteHook | null): void {
  minuteHook = hook;
}

// A stop is recorded at the instant it was asked for, after the start even when this machine's
// clock runs a little behind the service's.
function endAt(entry: TimeEntry, now = Date.now()): string {
  return new Date(Math.max(now, Date.parse(entry.startTime) + 1000)).toISOString();
}

function secondsSince(startTime: string): number {
  const start = Date.parse(startTime);
  return Number.isNaN(start) ? 0 : Math.max(0, Math.floor((Date.now() - start) / 1000));
}

export function useTimer() {
  const current = useState<TimeEntry | null>('timer-current', () => null);
  const elapsed = useState<number>('timer-elapsed', () => 0);
  // False until the service said whether an entry runs, and again after a read that failed: a
  // toggle must then not start a new entry over one that may be running.
  const known = useState<boolean>('timer-known', () => false);
  const pushesQueued = useState<number>('timer-pushes-queued', () => 0);
  const offline = useOfflineQueue();
  if (!followingDeliveries) {
    followingDeliveries = true;
    offline.onDelivered(() => void fetchCurrent());
    offline.onRefused(() => void fetchCurrent());
  }

  function stopClock() {
    if (clock !== null) clearInterval(clock);
    clock = null;
    elapsed.value = 0;
  }

  function startClock() {
    stopClock();
    const entry = current.value;
    if (!entry) return;
    elapsed.value = secondsSince(entry.startTime);
    restartClock = () => {
      if (current.value) startClock();
    };
    if (typeof document !== 'undefined' && document.visibilityState === 'hidden') return;
    clock = setInterval(() => {
      const running = current.value;
      if (!running) return stopClock();
      // Always from the wall clock, never by counting ticks: a late tick or a sleeping machine
      // must not make the count drift.
      const next = secondsSince(running.startTime);
      elapsed.value = next;
      if (next > 0 && next % 60 === 0) minuteHook?.(true);
    }, 1000);
  }

  async function fetchCurrent(): Promise<void> {
    const asked = changes;
    try {
      const answer: TimeEntry | null = await entriesApi.current();
      if (asked !== changes) return;
      const running = answer && typeof answer === 'object' && typeof answer.id === 'string' ? answer : null;
      // Starts and stops still waiting to be sent are what the person sees.
      const after = runningAfter(running, offline.pending.value);
      current.value = after === undefined ? running : after;
      known.value = true;
    } catch (error) {
      if (asked !== changes) return;
      const after = runningAfter(current.value, offline.pending.value);
      if (after !== undefined) {
        current.value = after;
        known.value = true;
      } else if (!(known.value && unanswered(error))) {
        // Out of reach, the last state read stays what the timer shows (and what a stop ends).
        current.value = null;
        known.value = false;
      }
    }
    if (current.value) startClock();
    else stopClock();
  }

  // Starts, stops and edits of the timer show at once; without the service they wait in the
  // offline queue (with the instant they were made) and the page shows them meanwhile.
  async function start(fields: EntryChanges = {}): Promise<TimeEntry> {
    changes += 1;
    const at = new Date().toISOString();
    const id = localId();
    const draft = draftOf(null, id, { billable: true, ...fields, startTime: at, endTime: null }, at);
    const result = await offline.write<TimeEntry>(
      {
        kind: 'start',
        method: 'POST',
        path: entryPaths.start,
        // Delivered late, it still starts (and ends a running entry) at the instant of the press.
        body: { ...fields, startTime: at },
        creates: id,
        target: id,
        draft,
        at,
      },
      (key) => entriesApi.start(fields, key) as Promise<TimeEntry>,
    );
    changes += 1;
    const entry = result.queued ? draft : result.answer;
    current.value = entry;
    known.value = true;
    startClock();
    return entry;
  }

  async function stop(): Promise<StoppedEntry> {
    changes += 1;
    const entry = current.value;
    let answer: StoppedEntry;
    if (entry) {
      const at = endAt(entry);
      const draft = draftOf(entry, entry.id, { endTime: at }, at);
      const result = await offline.write<StoppedEntry>(
        {
          kind: 'stop',
          method: 'PUT',
          path: entryPath(entry.id),
          // However late it arrives, the entry ends when the stop was asked for.
          body: { endTime: at, ...versionOf(entry) },
          target: entry.id,
          versioned: true,
          draft,
          at,
        },
        (key) => entriesApi.stop(key) as Promise<StoppedEntry>,
      );
      answer = result.queued ? draft : result.answer;
    } else {
      answer = (await entriesApi.stop()) as StoppedEntry;
    }
    changes += 1;
    current.value = null;
    known.value = true;
    stopClock();
    if (answer?.queuedPushes?.length) pushesQueued.value += 1;
    return answer;
  }

  async function discard(): Promise<void> {
    const entry = current.value;
    if (!entry) return;
    await offline.write(
      {
        kind: 'delete',
        method: 'DELETE',
        path: entryPath(entry.id),
        body: versionOf(entry),
        target: entry.id,
        versioned: true,
      },
      (key) => entriesApi.remove(entry.id, key),
    );
    // Only the entry that was discarded is forgotten; one started meanwhile keeps running.
    if (current.value?.id === entry.id) {
      current.value = null;
      stopClock();
    }
  }

  async function updateCurrent(changes: EntryChanges): Promise<void> {
    const entry = current.value;
    if (!entry) return;
    const id = entry.id;
    const at = new Date().toISOString();
    const result = await offline.write<TimeEntry>(
      {
        kind: 'edit',
        method: 'PUT',
        path: entryPath(id),
        body: { ...changes, ...versionOf(entry) },
        target: id,
        versioned: true,
        draft: draftOf(entry, id, changes, at),
        at,
      },
      (key) => entriesApi.update(id, changes, key) as Promise<TimeEntry>,
    );
    const answer = result.queued ? (result.change.draft as TimeEntry) : result.answer;
    // Stopped, discarded or replaced while the answer travelled: it no longer describes the timer.
    if (!current.value || current.value.id !== id) return;
    current.value = { ...current.value, ...answer };
    if (changes.startTime !== undefined) startClock();
  }

  /**
   * Stops the running entry or starts a new one. When it is not known whether an entry runs, the
   * service is asked first; if it still cannot tell, nothing changes and this rejects.
   */
  async function toggle(fields: EntryChanges = {}): Promise<'started' | 'stopped'> {
    if (!known.value) await fetchCurrent();
    if (!known.value) throw new Error('The timer state is not known');
    if (current.value) {
      await stop();
      return 'stopped';
    }
    await start(fields);
    return 'started';
  }

  return {
    currentEntry: readonly(current),
    isKnown: readonly(known),
    toggle,
    elapsed: readonly(elapsed),
    formattedTime: computed(() => formatDuration(elapsed.value)),
    isRunning: computed(() => current.value !== null),
    /** Moves on with every stop whose links' time was queued for their trackers. */
    pushesQueued: readonly(pushesQueued),
    fetchCurrent,
    start,
    stop,
    discard,
    updateCurrent,
  };
}
