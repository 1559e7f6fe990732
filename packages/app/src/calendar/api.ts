import { call, type Body } from '@/core/service/client';
import type { QueryValue } from '@/core/service/useApi';

/** Planned blocks of time. */
export const plansApi = {
  list: (query: Record<string, QueryValue>) => call('get', '/api/scheduled-entries', { query }),
  create: (body: Body<'/api/scheduled-entries', 'post'>) => call('post', '/api/scheduled-entries', { body }),
  update: (id: string, body: Body<'/api/scheduled-entries/{id}', 'put'>) =>
    call('put', '/api/scheduled-entries/{id}', { path: { id }, body }),
  remove: (id: string) => call('delete', '/api/scheduled-entries/{id}', { path: { id } }),
};

/** Tracked and planned time per local day of a month. */
export const calendarApi = {
  month: (query: Record<string, QueryValue>) => call('get', '/api/reports/calendar', { query }),
};

/** The person's secret calendar address (iCalendar feed). */
export const calendarFeedApi = {
  get: () => call('get', '/api/calendar/feed'),
  renew: (workspaceIds: string[]) => call('post', '/api/calendar/feed', { body: { workspaceIds } }),
  revoke: () => call('delete', '/api/calendar/feed'),
};
