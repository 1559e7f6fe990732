import { call, type Body } from '@/core/service/client';
import type { QueryValue } from '@/core/service/useApi';

/** The trackers the service can connect and this workspace's connections to them. */
export const integrationsApi = {
  list: () => call('get', '/api/integrations'),
  connect: (body: Body<'/api/integrations', 'post'>) => call('post', '/api/integrations', { body }),
  save: (id: string, body: Body<'/api/integrations/{id}', 'put'>) =>
    call('put', '/api/integrations/{id}', { path: { id }, body }),
  remove: (id: string) => call('delete', '/api/integrations/{id}', { path: { id } }),
  /** `id` is a connection, or a tracker before it is connected. */
  test: (id: string, body: Body<'/api/integrations/{id}/test', 'post'>) =>
    call('post', '/api/integrations/{id}/test', { path: { id }, body }),
  issues: (id: string, query: Record<string, QueryValue>) =>
    call('get', '/api/integrations/{id}/issues', { path: { id }, query }),
  projects: (id: string) => call('get', '/api/integrations/{id}/projects', { path: { id } }),
  activities: (id: string) => call('get', '/api/integrations/{id}/activities', { path: { id } }),
  mapTags: (id: string, tagMappings: Record<string, string>) =>
    call('patch', '/api/integrations/{id}/tag-mappings', { path: { id }, body: { tagMappings } }),
  mapProjects: (id: string, projectMappings: Record<string, string>) =>
    call('patch', '/api/integrations/{id}/project-mappings', { path: { id }, body: { projectMappings } }),
};
