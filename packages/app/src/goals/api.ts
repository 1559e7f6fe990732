import { call, type Body } from '@/core/service/client';
import type { QueryValue } from '@/core/service/useApi';

/** The signed-in person's hour goals and streak in the workspace. */
export const goalsApi = {
  list: () => call('get', '/api/goals'),
  save: (body: Body<'/api/goals', 'post'>) => call('post', '/api/goals', { body }),
  remove: (id: string) => call('delete', '/api/goals/{id}', { path: { id } }),
  progress: () => call('get', '/api/goals/progress'),
  streak: () => call('get', '/api/streak/current'),
};

/** Today's, this week's and this month's figures (the dashboard). */
export const summaryApi = {
  get: (query: Record<string, QueryValue> = {}) => call('get', '/api/reports/summary', { query }),
};
