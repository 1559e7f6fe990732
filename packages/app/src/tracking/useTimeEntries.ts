import { computed, readonly, ref, shallowRef } from 'vue';
import { useApi, type QueryValue } from '@/core/api/useApi';
import { useAuth } from '@/core/auth/useAuth';
import { unanswered, useOfflineQueue } from '@/core/offline/useOfflineQueue';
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

/** The entries of one page instance: loaded, edited and reloaded with the same query. */
export function useTimeEntries() {
  const { apiFetch } = useApi();
  const { user } = useAuth();
  const offline = useOfflineQueue();

  const entries = shallowRef<TimeEntry[]>([]);
  const total = ref(0);
  const dailyTotals = shallowRef<Record<string, number>>({});
  const loading = ref(false);
  let lastQuery: EntryQuery = {};
  const shownEntries = computed(() => withWaitingChanges(entries.value, offline.pending.value));

  function memberQuery(): Record<string, QueryValue> {
    return user.value ? { memberId: user.value.id } : {};
  }

  async function fetchDailyTotals(query: EntryQuery = lastQuery): Promise<void> {
    try {
      const answer = await apiFetch<{ dailyTotals?: { date: string; totalDuration: number }[] }>(
        '/api/time-entries/daily-totals',
        { query: { from: query.from || undefined, to: query.to || undefined, ...memberQuery() } },
      );
      const map: Record<string, number> = {};
      for (const day of answer?.dailyTotals ?? []) map[day.date] = day.totalDuration;
      dailyTotals.value = map;
    } catch {
      dailyTotals.value = {};
    }
  }

  async function fetchEntries(query: EntryQuery): Promise<void> {
    try {
      const answer = await apiFetch<EntryPage>('/api/time-entries', {
        query: {
          from: query.from || undefined,
          to: query.to || undefined,
          limit: query.limit || undefined,
          offset: query.offset || undefined,
          projectId: query.projectId || undefined,
          ...memberQuery(),
        },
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
      (key) => apiFetch<TimeEntry>(entryPath(), { method: 'POST', body, headers: { 'Idempotency-Key': key } }),
    );
    if (result.queued) return draft;
    await fetch();
    return result.answer;
  }

  async function update(id: string, changes: EntryChanges): Promise<TimeEntry> {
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
      (key) =>
        apiFetch<TimeEntry>(entryPath(id), { method: 'PUT', body: changes, headers: { 'Idempotency-Key': key } }),
    );
    if (result.queued) return result.change.draft as TimeEntry;
    const updated = result.answer;
    await fetch();
    if (updated?.endTime && updated.links?.some((l) => !l.pushedAt)) followPushes();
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
      (key) => apiFetch(entryPath(id), { method: 'DELETE', headers: { 'Idempotency-Key': key } }),
    );
    entries.value = entries.value.filter((e) => e.id !== id);
    total.value = Math.max(0, total.value - 1);
    if (!result.queued) await fetchDailyTotals();
  }

  return {
    entries: shownEntries,
    total: readonly(total),
    dailyTotals: computed(() => dailyTotals.value),
    loading: readonly(loading),
    fetch,
    fetchDailyTotals,
    create,
    update,
    remove,
    followPushes,
    stopFollowingPushes,
  };
}
