import { useApi } from '@/core/api/useApi';
import type { ScheduledEntry, ScheduledEntryBody } from './types';

/** Writes of planned blocks; service errors reach the caller. */
export function useScheduledEntries() {
  const { apiFetch } = useApi();

  function create(body: ScheduledEntryBody): Promise<ScheduledEntry> {
    return apiFetch<ScheduledEntry>('/api/scheduled-entries', { method: 'POST', body });
  }

  function update(id: string, body: ScheduledEntryBody): Promise<ScheduledEntry> {
    return apiFetch<ScheduledEntry>(`/api/scheduled-entries/${encodeURIComponent(id)}`, { method: 'PUT', body });
  }

  async function remove(id: string): Promise<void> {
    await apiFetch(`/api/scheduled-entries/${encodeURIComponent(id)}`, { method: 'DELETE' });
  }

  return { create, update, remove };
}
