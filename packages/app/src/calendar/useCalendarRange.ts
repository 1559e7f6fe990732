import { computed, ref, shallowRef } from 'vue';
import { entriesApi } from '@/tracking/api';
import { plansApi } from './api';
import type { TimeEntry } from '@/tracking/types';
import { itemsOf, type ScheduledEntry } from './types';

export interface RangeQuery {
  from: string;
  to: string;
  limit: number;
  memberId: string | null;
}

/** The tracked and planned entries of a time grid's range, loaded together. */
export function useCalendarRange() {
  const entries = shallowRef<TimeEntry[]>([]);
  const plans = shallowRef<ScheduledEntry[]>([]);
  const pending = ref(0);
  const loading = computed(() => pending.value > 0);
  const items = computed(() => itemsOf(entries.value, plans.value));

  /**
   * Every tracked entry of the range: the list is paged (`limit` per page, `total` in all), and a
   * busy week of a team can hold more than one page, so the pages are read until none is left.
   */
  async function trackedIn(q: RangeQuery, member: Record<string, string>): Promise<TimeEntry[]> {
    // Keyed by id: an entry written between two pages may shift one into the next.
    const byId = new Map<string, TimeEntry>();
    for (let offset = 0; ;) {
      const page: { entries: TimeEntry[]; total: number } = await entriesApi.list({
        from: q.from,
        to: q.to,
        limit: q.limit,
        ...(offset ? { offset } : {}),
        ...member,
      });
      const got = Array.isArray(page?.entries) ? page.entries : [];
      for (const entry of got) byId.set(entry.id, entry);
      offset += got.length;
      if (!got.length || typeof page?.total !== 'number' || offset >= page.total) return [...byId.values()];
    }
  }

  async function load(q: RangeQuery): Promise<void> {
    const member: Record<string, string> = q.memberId ? { memberId: q.memberId } : {};
    pending.value += 1;
    try {
      const [tracked, planned] = await Promise.all([
        trackedIn(q, member),
        plansApi.list({ from: q.from, to: q.to, ...member }) as Promise<{ entries: ScheduledEntry[] }>,
      ]);
      entries.value = tracked;
      plans.value = Array.isArray(planned?.entries) ? planned.entries : [];
    } catch {
      entries.value = [];
      plans.value = [];
    } finally {
      pending.value -= 1;
    }
  }

  return { entries, plans, items, loading, load };
}
