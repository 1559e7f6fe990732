import { computed, readonly } from 'vue';
import { entriesApi } from './api';
import { onSessionEnd, useState } from '@/core/state/useState';
import { formatDuration } from '@/core/format';
import type { EntryChanges, StoppedEntry, TimeEntry } from './types';

type MinuteHook = (timerRunning: boolean) => void;

// One clock per window: starting it always replaces the one before, whoever started it.
let clock: ReturnType<typeof setInterval> | null = null;
let minuteHook: MinuteHook | null = null;
// Moves on with every start, stop and discard: a read of the running entry that was asked before
// one of them must not put back what it replaced (a hot key pressed while the page still loads).
let changes = 0;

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
      current.value = answer && typeof answer === 'object' && typeof answer.id === 'string' ? answer : null;
      known.value = true;
    } catch {
      if (asked !== changes) return;
      current.value = null;
      known.value = false;
    }
    if (current.value) startClock();
    else stopClock();
  }

  async function start(fields: EntryChanges = {}): Promise<TimeEntry> {
    changes += 1;
    const entry: TimeEntry = await entriesApi.start(fields);
    changes += 1;
    current.value = entry;
    known.value = true;
    startClock();
    return entry;
  }

  async function stop(): Promise<StoppedEntry> {
    changes += 1;
    const answer: StoppedEntry = await entriesApi.stop();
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
    await entriesApi.remove(entry.id);
    // Only the entry that was discarded is forgotten; one started meanwhile keeps running.
    if (current.value?.id === entry.id) {
      current.value = null;
      stopClock();
    }
  }

  async function updateCurrent(changes: EntryChanges): Promise<void> {
    const id = current.value?.id;
    if (!id) return;
    const answer: TimeEntry = await entriesApi.update(id, changes);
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
