import { call } from '@/core/service/client';
import type { QueryValue } from '@/core/service/useApi';

/** Weeks sent for approval: the member's own, and for owners and admins everyone's. */
export const approvalsApi = {
  list: (query: Record<string, QueryValue> = {}) => call('get', '/api/approvals', { query }),
  submit: (weekStart: string, userId?: string) =>
    call('post', '/api/approvals', { body: userId ? { weekStart, userId } : { weekStart } }),
  approve: (id: string) => call('post', '/api/approvals/{id}/approve', { path: { id } }),
  reject: (id: string, comment: string) =>
    call('post', '/api/approvals/{id}/reject', { path: { id }, body: { comment } }),
  withdraw: (id: string) => call('post', '/api/approvals/{id}/withdraw', { path: { id } }),
};
