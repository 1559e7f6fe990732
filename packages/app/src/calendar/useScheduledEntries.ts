import { plansApi } from './api';
import type { ScheduledEntry, ScheduledEntryBody } from './types';

/** Writes of planned blocks; service errors reach the caller. */
export function useScheduledEntries() {
  function create(body: ScheduledEntryBody): Promise<ScheduledEntry> {
    return plansApi.create(body);
  }

  function update(id: string, body: ScheduledEntryBody): Promise<ScheduledEntry> {
    return plansApi.update(id, body);
  }

  async function remove(id: string): Promise<void> {
    await plansApi.remove(id);
  }

  return { create, update, remove };
}
