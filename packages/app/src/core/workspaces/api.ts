import { call, type Body } from '@/core/service/client';

/** The person's workspaces. */
export const workspacesApi = {
  list: () => call('get', '/api/workspaces'),
  create: (fields: Body<'/api/workspaces', 'post'>) => call('post', '/api/workspaces', { body: fields }),
  update: (id: string, fields: Body<'/api/workspaces/{id}', 'put'>) =>
    call('put', '/api/workspaces/{id}', { path: { id }, body: fields }),
  remove: (id: string) => call('delete', '/api/workspaces/{id}', { path: { id } }),
  leave: (id: string) => call('post', '/api/workspaces/{id}/leave', { path: { id } }),
};

/** A workspace's default hourly rates: the lowest level, beaten by project and tag rates. */
export const workspaceRatesApi = {
  list: (id: string) => call('get', '/api/workspaces/{id}/rates', { path: { id } }),
  add: (id: string, body: Body<'/api/workspaces/{id}/rates', 'post'>) =>
    call('post', '/api/workspaces/{id}/rates', { path: { id }, body }),
  remove: (id: string, rateId: string) =>
    call('delete', '/api/workspaces/{id}/rates/{rateId}', { path: { id, rateId } }),
};

/** The members of a workspace. */
export const membersApi = {
  list: (id: string) => call('get', '/api/workspaces/{id}/members', { path: { id } }),
  setRole: (id: string, userId: string, role: Body<'/api/workspaces/{id}/members/{userId}', 'put'>['role']) =>
    call('put', '/api/workspaces/{id}/members/{userId}', { path: { id, userId }, body: { role } }),
  remove: (id: string, userId: string) =>
    call('delete', '/api/workspaces/{id}/members/{userId}', { path: { id, userId } }),
};
