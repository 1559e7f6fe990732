import { ref, shallowRef, watch } from 'vue';
import { useApi } from '@/core/api/useApi';
import { useActiveWorkspaceId } from '@/core/workspaces/activeWorkspaceId';
import { useProjects } from '@/catalog/useProjects';
import { useTags } from '@/catalog/useTags';
import { reportQuery } from './filters';
import { useReportFilters } from './useReportFilters';
import { emptyReport, type DetailedReport } from './types';

/**
 * The report of the filter range, loaded when the page opens, again when the range (or, with
 * `withMember`, the member) changes, and after a workspace switch. A failed load keeps the last
 * figures; when several loads overlap the last one to finish wins.
 */
export function useDetailedReport(withMember: boolean) {
  const filters = useReportFilters();
  const { apiFetch } = useApi();
  const report = shallowRef<DetailedReport>(emptyReport());
  const loading = ref(false);
  const loaded = ref(false);
  let running = 0;

  async function load() {
    running++;
    loading.value = true;
    try {
      const member = withMember ? filters.memberId.value : null;
      report.value = await apiFetch<DetailedReport>('/api/reports/detailed', {
        query: reportQuery(filters.dateFrom.value, filters.dateTo.value, member),
      });
      loaded.value = true;
    } catch {
      // The previous figures stay on screen.
    } finally {
      running--;
      loading.value = running > 0;
    }
  }

  const { fetch: fetchProjects } = useProjects();
  const { fetch: fetchTags } = useTags();
  void fetchProjects();
  void fetchTags();
  void load();

  watch([filters.dateFrom, filters.dateTo], () => void load());
  if (withMember) watch(filters.memberId, () => void load());
  const activeWorkspaceId = useActiveWorkspaceId();
  watch(activeWorkspaceId, () => {
    if (withMember && filters.memberId.value !== null) filters.memberId.value = null;
    else void load();
  });

  return { report, loading, loaded, load, filters };
}
