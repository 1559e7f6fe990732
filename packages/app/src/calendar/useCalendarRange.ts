import { computed, ref, shallowRef } from 'vue';
import { useApi } from '@/core/api/useApi';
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
  const { apiFetch } = useApi();
  const entries = shallowRef<TimeEntry[]>([]);
  const plans = shallowRef<ScheduledEntry[]>([]);
  const pending = ref(0);
  const loading = computed(() => pending.value > 0);
  const items = computed(() => itemsOf(entries.value, plans.value));

  async function load(q: RangeQuery): Promise<void> {
    const member = q.memberId ? { memberId: q.memberId } : {};
    pending.value += 1;
    try {
      const [tracked, planned] = await Promise.all([
        apiFetch<{ entries: TimeEntry[] }>('/api/time-entries', {
          query: { from: q.from, to: q.to, limit: q.limit, ...member },
        }),
        apiFetch<{ entries: ScheduledEntry[] }>('/api/scheduled-entries', {
          query: { from: q.from, to: q.to, ...member },
        }),
      ]);
      entries.value = Array.isArray(tracked?.entries) ? tracked.entries : [];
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
