import { call, type Body } from '@/core/service/client';
import type { QueryValue } from '@/core/service/useApi';

/** The signed-in person's time entries and their timer. */
export const entriesApi = {
  /** Newest first, paged; `total` counts every match. */
  list: (query: Record<string, QueryValue> = {}) => call('get', '/api/time-entries', { query }),
  create: (body: Body<'/api/time-entries', 'post'>) => call('post', '/api/time-entries', { body }),
  /** A create in a named workspace (putting back what was deleted there). */
  createIn: (workspaceId: string, body: Body<'/api/time-entries', 'post'>) =>
    call('post', '/api/time-entries', { body, headers: { 'X-Workspace-Id': workspaceId } }),
  update: (id: string, changes: Body<'/api/time-entries/{id}', 'put'>) =>
    call('put', '/api/time-entries/{id}', { path: { id }, body: changes }),
  remove: (id: string) => call('delete', '/api/time-entries/{id}', { path: { id } }),
  current: () => call('get', '/api/time-entries/current'),
  start: (fields: Body<'/api/time-entries/start', 'post'>) => call('post', '/api/time-entries/start', { body: fields }),
  stop: () => call('post', '/api/time-entries/stop'),
  dailyTotals: (query: Record<string, QueryValue>) => call('get', '/api/time-entries/daily-totals', { query }),
  suggestions: (query?: Record<string, QueryValue>) => call('get', '/api/time-entries/suggestions', { query }),
  import: (body: Body<'/api/time-entries/import', 'post'>) => call('post', '/api/time-entries/import', { body }),
};

/** What links an entry to an issue or a tracker project. */
export type EntryLinkBody = Body<'/api/time-entries/{id}/links/{instanceId}', 'put'>;

/** The links of an own entry to issues or projects of a connected tracker. */
export const entryLinksApi = {
  set: (id: string, instanceId: string, body: EntryLinkBody) =>
    call('put', '/api/time-entries/{id}/links/{instanceId}', { path: { id, instanceId }, body }),
  remove: (id: string, instanceId: string) =>
    call('delete', '/api/time-entries/{id}/links/{instanceId}', { path: { id, instanceId } }),
};
