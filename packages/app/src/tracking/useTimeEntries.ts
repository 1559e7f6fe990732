import { computed, readonly, ref, shallowRef } from 'vue';
import type { QueryValue } from '@/core/service/useApi';
import { useAuth } from '@/core/auth/useAuth';
import { unanswered, useOfflineQueue } from '@/core/offline/useOfflineQueue';
import { entriesApi } from './api';
import { localDayKey } from './grouping';
import { draftOf, entryPath, localId, versionOf, withWaitingChanges } from './offline/entryChanges';
import type { EntryChanges, TimeEntry } from './types';

export interface EntryQuery {
  from?: string;
  to?: string;
  limit?: number;
  offset?: number;
  projectId?: string;
}

interface EntryPage {
  entries: TimeEntry[];
  total: number;
}

// What an edit can change in the figures around the list (day totals, goals, streaks).
const FIGURE_FIELDS = ['startTime', 'endTime', 'billable', 'projectId', 'tagIds'] as const;

/**
 * The entries of one page instance: loaded, edited and reloaded with the same query. What a change
 * reloads is decided here: an edit of one entry puts the service's answer in its row and moves
 * its time between day totals in place; only a new start time (the row may belong on another
 * page) reads the list again.
 */
export function useTimeEntries() {
  const { user } = useAuth();
  const offline = useOfflineQueue();

  const entries = shallowRef<TimeEntry[]>([]);
  const total = ref(0);
  const dailyTotals = shallowRef<Record<string, number>>({});
  const loading = ref(false);
  // Moves on whenever an edit changed time, billable, project or tags: goals and streaks follow it.
  const figuresChanged = ref(0);
  let lastQuery: EntryQuery = {};
  const shownEntries = computed(() => withWaitingChanges(entries.value, offline.pending.value));

  function memberQuery(): Record<string, QueryValue> {
    return user.value ? { memberId: user.value.id } : {};
  }

  async function fetchDailyTotals(query: EntryQuery = lastQuery): Promise<void> {
    try {
      const answer: { dailyTotals?: { date: string; totalDuration: number }[] } = await entriesApi.dailyTotals({
        from: query.from || undefined,
        to: query.to || undefined,
        ...memberQuery(),
      });
      const map: Record<string, number> = {};
      for (const day of answer?.dailyTotals ?? []) map[day.date] = day.totalDuration;
      dailyTotals.value = map;
    } catch {
      dailyTotals.value = {};
    }
  }

  async function fetchEntries(query: EntryQuery): Promise<void> {
    try {
      const answer: EntryPage = await entriesApi.list({
        from: query.from || undefined,
        to: query.to || undefined,
        limit: query.limit || undefined,
        offset: query.offset || undefined,
        projectId: query.projectId || undefined,
        ...memberQuery(),
      });
      entries.value = Array.isArray(answer?.entries) ? answer.entries : [];
      total.value = typeof answer?.total === 'number' ? answer.total : 0;
    } catch (error) {
      // Out of reach, the rows read last stay (with the changes made since on top).
      if (unanswered(error)) return;
      entries.value = [];
      total.value = 0;
    }
  }

  async function fetch(query: EntryQuery = lastQuery): Promise<void> {
    lastQuery = { ...query };
    // Only a load into an empty list shows placeholders; a reload keeps the rows in place.
    if (entries.value.length === 0) loading.value = true;
    try {
      await Promise.all([fetchEntries(query), fetchDailyTotals(query)]);
    } finally {
      loading.value = false;
    }
  }

  // Pushes to trackers finish after the answer: the list is read again a little later, and once
  // more after the longest a tracker is given, so a row goes from "waiting" to "pushed".
  let followUps: ReturnType<typeof setTimeout>[] = [];
  function stopFollowingPushes(): void {
    followUps.forEach(clearTimeout);
    followUps = [];
  }
  function followPushes(): void {
    stopFollowingPushes();
    followUps = [2_000, 11_000].map((delay) => setTimeout(() => void fetch(), delay));
  }

  // Creates, edits and deletes show at once; without the service they wait in the offline queue
  // and the list shows them on top of what it read.
  async function create(body: EntryChanges): Promise<TimeEntry> {
    const id = localId();
    const at = new Date().toISOString();
    const draft = draftOf(null, id, { billable: true, ...body }, at);
    const result = await offline.write<TimeEntry>(
      { kind: 'create', method: 'POST', path: entryPath(), body: { ...body }, creates: id, target: id, draft, at },
      (key) => entriesApi.create(body, key) as Promise<TimeEntry>,
    );
    if (result.queued) return draft;
    figuresChanged.value += 1;
    await fetch();
    return result.answer;
  }

  // One entry's edit: sent now, or kept with the version it was made against.
  async function updateOne(id: string, changes: EntryChanges): Promise<{ answer?: TimeEntry }> {
    const at = new Date().toISOString();
    const shown = shownEntries.value.find((e) => e.id === id) ?? null;
    const result = await offline.write<TimeEntry>(
      {
        kind: 'edit',
        method: 'PUT',
        path: entryPath(id),
        body: { ...changes, ...(shown ? versionOf(shown) : {}) },
        target: id,
        versioned: true,
        draft: draftOf(shown, id, changes, at),
        at,
      },
      (key) => entriesApi.update(id, changes, key) as Promise<TimeEntry>,
    );
    return result.queued ? {} : { answer: result.answer };
  }

  /** A finished entry's seconds as its day total counts them. */
  const countedSeconds = (entry: TimeEntry) => (entry.endTime ? (entry.duration ?? 0) : 0);

  /**
   * Puts entries as the service now has them into their rows, all at once (the rows of a group
   * never fall apart on the way). Their time moves between day totals in place; a new start
   * time may put a row on another page, so the list is read again then.
   */
  async function replace(next: TimeEntry | TimeEntry[], changes: EntryChanges): Promise<void> {
    const answers = Array.isArray(next) ? next : [next];
    if (FIGURE_FIELDS.some((field) => changes[field] !== undefined)) figuresChanged.value += 1;
    const byId = new Map(answers.map((e) => [e.id, e]));
    const shown = new Set(entries.value.map((e) => e.id));
    if (changes.startTime !== undefined || answers.some((e) => !shown.has(e.id))) return fetch();
    const totals = { ...dailyTotals.value };
    let moved = false;
    entries.value = entries.value.map((before) => {
      const after = byId.get(before.id);
      if (!after) return before;
      const was = countedSeconds(before);
      const now = countedSeconds(after);
      if (was !== now) {
        const day = localDayKey(after.startTime);
        totals[day] = Math.max(0, (totals[day] ?? was) - was + now);
        moved = true;
      }
      return after;
    });
    if (moved) dailyTotals.value = totals;
  }

  /** One PUT per entry; the rows change together once every answer is in. */
  async function update(ids: string | string[], changes: EntryChanges): Promise<TimeEntry[]> {
    const list = Array.isArray(ids) ? ids : [ids];
    const settled = await Promise.allSettled(list.map((id) => updateOne(id, changes)));
    const updated = settled.flatMap((r) => (r.status === 'fulfilled' && r.value.answer ? [r.value.answer] : []));
    if (updated.length) await replace(updated, changes);
    if (updated.some((e) => e.endTime && e.links?.some((l) => !l.pushedAt))) followPushes();
    const failed = settled.find((r): r is PromiseRejectedResult => r.status === 'rejected');
    if (failed) throw failed.reason;
    return updated;
  }

  async function remove(id: string): Promise<void> {
    const shown = shownEntries.value.find((e) => e.id === id);
    const result = await offline.write(
      {
        kind: 'delete',
        method: 'DELETE',
        path: entryPath(id),
        body: shown ? versionOf(shown) : {},
        target: id,
        versioned: true,
      },
      (key) => entriesApi.remove(id, key),
    );
    entries.value = entries.value.filter((e) => e.id !== id);
    total.value = Math.max(0, total.value - 1);
    if (result.queued) return;
    figuresChanged.value += 1;
    await fetchDailyTotals();
  }

  return {
    entries: shownEntries,
    total: readonly(total),
    dailyTotals: computed(() => dailyTotals.value),
    loading: readonly(loading),
    figuresChanged: readonly(figuresChanged),
    fetch,
    fetchDailyTotals,
    create,
    update,
    replace,
    remove,
    followPushes,
    stopFollowingPushes,
  };
}
