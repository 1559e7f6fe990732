import { call, type Body } from '@/core/service/client';

/** Feature flags and their overrides, for service administrators. */
export const flagAdminApi = {
  list: () => call('get', '/api/admin/feature-flags'),
  update: (id: string, body: Body<'/api/admin/feature-flags/{id}', 'put'>) =>
    call('put', '/api/admin/feature-flags/{id}', { path: { id }, body }),
  overrides: (id: string) => call('get', '/api/admin/feature-flags/{id}/overrides', { path: { id } }),
  addOverride: (id: string, body: Body<'/api/admin/feature-flags/{id}/overrides', 'post'>) =>
    call('post', '/api/admin/feature-flags/{id}/overrides', { path: { id }, body }),
  removeOverride: (id: string, overrideId: string) =>
    call('delete', '/api/admin/feature-flags/{id}/overrides/{overrideId}', { path: { id, overrideId } }),
};

/** Bug reports: anyone signed in sends one, administrators read them. */
export const bugReportsApi = {
  send: (body: Body<'/api/bug-reports', 'post'>) => call('post', '/api/bug-reports', { body }),
  list: () => call('get', '/api/admin/bug-reports'),
};
