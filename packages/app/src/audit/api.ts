import { call, type Schemas } from '@/core/service/client';

/** One committed change of the workspace's data, with the resource before and after it. */
export type AuditEvent = Schemas['AuditEvent'];

/** Filters of the workspace's log; every one may be left out. */
export interface AuditQuery {
  from?: string;
  to?: string;
  actorId?: string;
  subjectType?: string;
  subjectId?: string;
  cursor?: string;
  limit?: number;
}

/** The workspace's log of changes, newest first, a page at a time. */
export const auditApi = {
  list: (workspaceId: string, query: AuditQuery = {}) =>
    call('get', '/api/workspaces/{id}/audit', { path: { id: workspaceId }, query: { ...query } }),
};
