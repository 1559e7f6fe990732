import { ref, shallowRef, watch, type Ref } from 'vue';
import { entriesApi } from '@/tracking/api';
import { projectsApi } from './api';
import { useAuth } from '@/core/auth/useAuth';
import type { CurrencyTotal } from '@/core/format';
import { asEntryPage, monthStart, sumSeconds, type OverviewEntry, type Seconds } from './figures';
import { asStatsMap, type ProjectStats } from './stats';

/**
 * The figures of a project's or a tag's overview: the signed-in user's recent entries and their
 * totals, all time and this month, plus the project's earnings. Recomputed whenever the record
 * is loaded or replaced. The requests run one after another; the first failure stops the rest and
 * empties the recent entries, keeping the figures already computed.
 */
export function useOverview(filter: 'projectId' | 'tagId', record: Ref<{ id: string } | null | undefined>) {
  const { user } = useAuth();

  const loading = ref(true);
  const recent = shallowRef<OverviewEntry[]>([]);
  const count = ref(0);
  const all = ref<Seconds>({ total: 0, billable: 0 });
  const month = ref<Seconds>({ total: 0, billable: 0 });
  const earnings = shallowRef<CurrencyTotal[]>([]);
  let run = 0;

  async function entries(id: string, limit: string, from?: string) {
    const query: Record<string, string> = { [filter]: id, limit };
    if (from) query.from = from;
    if (user.value?.id) query.memberId = user.value.id;
    return asEntryPage(await entriesApi.list(query));
  }

  async function load(id: string) {
    const mine = ++run;
    const current = () => mine === run;
    loading.value = true;
    try {
      const first = await entries(id, '10');
      if (!current()) return;
      recent.value = first.entries;
      count.value = first.total;
      const every = await entries(id, '10000');
      if (!current()) return;
      all.value = sumSeconds(every.entries);
      const thisMonth = await entries(id, '10000', monthStart());
      if (!current()) return;
      month.value = sumSeconds(thisMonth.entries);
      if (filter === 'projectId') {
        const stats = asStatsMap<ProjectStats>(await projectsApi.stats());
        if (!current()) return;
        earnings.value = stats[id]?.earnings ?? [];
      }
    } catch {
      if (current()) recent.value = [];
    } finally {
      if (current()) loading.value = false;
    }
  }

  watch(
    record,
    (next) => {
      if (next) void load(next.id);
    },
    { immediate: true },
  );

  return { loading, recent, count, all, month, earnings };
}
