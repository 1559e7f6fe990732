import { computed, ref, shallowRef, watch } from 'vue';
import { reportsApi } from './api';
import { useActiveWorkspaceId } from '@/core/workspaces/activeWorkspaceId';
import { useProjects } from '@/catalog/useProjects';
import { useTags } from '@/catalog/useTags';
import type { TimeEntry } from '@/tracking/types';
import { reportQuery } from './filters';
import { useReportFilters } from './useReportFilters';
import { emptyReport, type DetailedReport, type EntriesPage } from './types';

/** Entries asked for per request: the service's largest page. */
export const ENTRIES_PAGE = 5000;

/**
 * The report of the filter range, loaded when the page opens, again when the range (or, with
 * `withMember`, the member) changes, and after a workspace switch. The figures of the whole range
 * come in the first answer; the entries follow page by page, and only while `wantEntries` says
 * the page needs them. A failed load keeps the last figures; a newer load replaces an older one
 * whichever finishes first.
 */
export function useDetailedReport(withMember: boolean, wantEntries: () => boolean) {
  const filters = useReportFilters();
  const report = shallowRef<DetailedReport>(emptyReport());
  const entries = shallowRef<TimeEntry[]>([]);
  /** True once every entry of the current range is in `entries`. */
  const entriesComplete = ref(true);
  const entriesFailed = ref(false);
  const loading = ref(false);
  const loaded = ref(false);
  /** The first and last day of the report on screen (the filter may already name the next). */
  const range = shallowRef({ from: '', to: '' });
  const expectedEntries = computed(() => report.value.summary.entryCount);

  let generation = 0;
  let cursor: string | null = null;
  let fetching: Promise<void> | null = null;
  // While a first page is on its way the cursor belongs to the report it replaces: no page may
  // follow it then (the new report's own load goes on from its first page).
  let firstPending = 0;

  const query = () => {
    const q: Record<string, string> = reportQuery(
      filters.dateFrom.value,
      filters.dateTo.value,
      withMember ? filters.memberId.value : null,
    );
    if (filters.rounded.value !== null) q.rounding = filters.rounded.value ? 'on' : 'off';
    return q;
  };

  async function load() {
    const mine = ++generation;
    loading.value = true;
    firstPending++;
    let pending = true;
    try {
      const days = { from: filters.dateFrom.value, to: filters.dateTo.value };
      const base = query();
      // Without a need for every entry the service's default page is enough: small ranges then
      // still filter on the spot, and large ones cost the service one page, not the range.
      const first = (await reportsApi.detailed(
        wantEntries() ? { ...base, entriesLimit: ENTRIES_PAGE } : base,
      )) as DetailedReport;
      firstPending--;
      pending = false;
      if (mine !== generation) return;
      report.value = first;
      range.value = days;
      entries.value = first.entries;
      cursor = first.nextCursor ?? null;
      entriesComplete.value = cursor === null;
      entriesFailed.value = false;
      loaded.value = true;
      fetching = null;
      if (wantEntries()) await fetchRest();
    } catch {
      // The previous figures stay on screen.
    } finally {
      if (pending) firstPending--;
      if (mine === generation) loading.value = false;
    }
  }

  /** Follows the cursor to the end of the range, unless a newer load takes over. */
  function fetchRest(): Promise<void> {
    if (fetching) return fetching;
    if (firstPending > 0) return Promise.resolve();
    const mine = generation;
    const base = query();
    fetching = (async () => {
      loading.value = true;
      entriesFailed.value = false;
      try {
        const all = [...entries.value];
        while (cursor !== null) {
          const page = (await reportsApi.detailed({ ...base, entriesLimit: ENTRIES_PAGE, cursor })) as EntriesPage;
          if (mine !== generation) return;
          all.push(...page.entries);
          entries.value = [...all];
          cursor = page.nextCursor;
        }
        entriesComplete.value = true;
      } catch {
        if (mine === generation) entriesFailed.value = true;
      } finally {
        if (mine === generation) {
          fetching = null;
          loading.value = false;
        }
      }
    })();
    return fetching;
  }

  const { fetch: fetchProjects } = useProjects();
  const { fetch: fetchTags } = useTags();
  void fetchProjects();
  void fetchTags();
  void load();

  watch([filters.dateFrom, filters.dateTo], () => void load());
  if (withMember) watch(filters.memberId, () => void load());
  watch(filters.rounded, () => void load());
  watch(wantEntries, (want) => {
    if (want && loaded.value && !entriesComplete.value) void fetchRest();
  });
  const activeWorkspaceId = useActiveWorkspaceId();
  watch(activeWorkspaceId, () => {
    if (withMember && filters.memberId.value !== null) filters.memberId.value = null;
    else void load();
  });

  return {
    report,
    range,
    entries,
    entriesComplete,
    entriesFailed,
    expectedEntries,
    loading,
    loaded,
    load,
    fetchRest,
    filters,
  };
}
