import { ref, shallowRef } from 'vue';
import { auditApi, type AuditEvent, type AuditQuery } from './api';

/**
 * A workspace's log, read a page at a time: `load` starts over with new filters, `more` adds the
 * next page. Only the latest `load` may fill the list, so a quick change of filters never ends
 * with the events of the filters left behind.
 */
export function useAuditLog(pageSize = 50) {
  const events = shallowRef<AuditEvent[]>([]);
  const nextCursor = ref<string | null>(null);
  const loading = ref(false);
  const failed = ref('');
  let workspace = '';
  let filters: AuditQuery = {};
  let seq = 0;

  async function fetchPage(cursor: string | undefined, append: boolean) {
    const mine = ++seq;
    loading.value = true;
    failed.value = '';
    try {
      const page = await auditApi.list(workspace, { ...filters, cursor, limit: pageSize });
      if (mine !== seq) return;
      events.value = append ? [...events.value, ...page.events] : page.events;
      nextCursor.value = page.nextCursor;
    } catch (e) {
      if (mine !== seq) return;
      if (!append) events.value = [];
      nextCursor.value = null;
      failed.value = e instanceof Error && e.message ? e.message : 'The activity could not be loaded.';
    } finally {
      if (mine === seq) loading.value = false;
    }
  }

  function load(workspaceId: string, query: AuditQuery = {}) {
    workspace = workspaceId;
    filters = query;
    return fetchPage(undefined, false);
  }

  function more() {
    if (!nextCursor.value || loading.value) return Promise.resolve();
    return fetchPage(nextCursor.value, true);
  }

  return { events, nextCursor, loading, failed, load, more };
}
