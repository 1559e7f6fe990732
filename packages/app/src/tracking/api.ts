import { call, fillPath, type Body } from '@/core/service/client';
import type { QueryValue } from '@/core/service/useApi';

// A write sent with the key it may be repeated under (a retry after a lost answer changes nothing more).
const keyed = (key?: string): HeadersInit | undefined => (key ? { 'Idempotency-Key': key } : undefined);

/** The signed-in person's time entries and their timer. Writes take an optional Idempotency-Key. */
export const entriesApi = {
  /** Newest first, paged; `total` counts every match. */
  list: (query: Record<string, QueryValue> = {}) => call('get', '/api/time-entries', { query }),
  create: (body: Body<'/api/time-entries', 'post'>, key?: string) =>
    call('post', '/api/time-entries', { body, headers: keyed(key) }),
  /** A create in a named workspace (putting back what was deleted there). */
  createIn: (workspaceId: string, body: Body<'/api/time-entries', 'post'>) =>
    call('post', '/api/time-entries', { body, headers: { 'X-Workspace-Id': workspaceId } }),
  update: (id: string, changes: Body<'/api/time-entries/{id}', 'put'>, key?: string) =>
    call('put', '/api/time-entries/{id}', { path: { id }, body: changes, headers: keyed(key) }),
  remove: (id: string, key?: string) => call('delete', '/api/time-entries/{id}', { path: { id }, headers: keyed(key) }),
  current: () => call('get', '/api/time-entries/current'),
  start: (fields: Body<'/api/time-entries/start', 'post'>, key?: string) =>
    call('post', '/api/time-entries/start', { body: fields, headers: keyed(key) }),
  stop: (key?: string) => call('post', '/api/time-entries/stop', { headers: keyed(key) }),
  dailyTotals: (query: Record<string, QueryValue>) => call('get', '/api/time-entries/daily-totals', { query }),
  suggestions: (query?: Record<string, QueryValue>) => call('get', '/api/time-entries/suggestions', { query }),
  import: (body: Body<'/api/time-entries/import', 'post'>) => call('post', '/api/time-entries/import', { body }),
};

/** Where the offline queue sends the entry changes it kept (the same requests as above). */
export const entryPaths = {
  collection: '/api/time-entries',
  start: '/api/time-entries/start',
  one: (id: string) => fillPath('/api/time-entries/{id}', { id }),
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
