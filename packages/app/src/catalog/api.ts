import { call, type Body } from '@/core/service/client';

/** The workspace's projects. */
export const projectsApi = {
  list: () => call('get', '/api/projects'),
  get: (id: string) => call('get', '/api/projects/{id}', { path: { id } }),
  create: (fields: Body<'/api/projects', 'post'>) => call('post', '/api/projects', { body: fields }),
  update: (id: string, fields: Body<'/api/projects/{id}', 'put'>) =>
    call('put', '/api/projects/{id}', { path: { id }, body: fields }),
  remove: (id: string) => call('delete', '/api/projects/{id}', { path: { id } }),
  /** Total, month and earned figures by project id. */
  stats: () => call('get', '/api/projects/stats'),
};

/** The workspace's tags. */
export const tagsApi = {
  list: () => call('get', '/api/tags'),
  get: (id: string) => call('get', '/api/tags/{id}', { path: { id } }),
  create: (fields: Body<'/api/tags', 'post'>) => call('post', '/api/tags', { body: fields }),
  update: (id: string, fields: Body<'/api/tags/{id}', 'put'>) =>
    call('put', '/api/tags/{id}', { path: { id }, body: fields }),
  remove: (id: string) => call('delete', '/api/tags/{id}', { path: { id } }),
  /** Total and month figures by tag id. */
  stats: () => call('get', '/api/tags/stats'),
};

/** A project's own rate history and the rates of its tags within it. */
export const projectRatesApi = {
  list: (id: string) => call('get', '/api/projects/{id}/rate', { path: { id } }),
  add: (id: string, body: Body<'/api/projects/{id}/rate', 'post'>) =>
    call('post', '/api/projects/{id}/rate', { path: { id }, body }),
  remove: (id: string, rateId: string) => call('delete', '/api/projects/{id}/rate/{rateId}', { path: { id, rateId } }),
  tagRates: (id: string) => call('get', '/api/projects/{id}/rates', { path: { id } }),
  addTagRate: (id: string, body: Body<'/api/projects/{id}/rates', 'post'>) =>
    call('post', '/api/projects/{id}/rates', { path: { id }, body }),
  removeTagRate: (id: string, rateId: string) =>
    call('delete', '/api/projects/{id}/rates/{rateId}', { path: { id, rateId } }),
};

/** The workspace's clients: who pays for its projects. */
export const clientsApi = {
  /** Sorted by name, each with its hours and earnings of the caller's current month. */
  list: () => call('get', '/api/clients'),
  get: (id: string) => call('get', '/api/clients/{id}', { path: { id } }),
  create: (fields: Body<'/api/clients', 'post'>) => call('post', '/api/clients', { body: fields }),
  update: (id: string, fields: Body<'/api/clients/{id}', 'put'>) =>
    call('put', '/api/clients/{id}', { path: { id }, body: fields }),
  /** Refused (409) while projects name the client, unless `force`: then they lose it and keep their time. */
  remove: (id: string, force = false) =>
    call('delete', '/api/clients/{id}', { path: { id }, query: force ? { force: 'true' } : undefined }),
};
