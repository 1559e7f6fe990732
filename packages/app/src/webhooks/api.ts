import { call, type Body, type Schemas } from '@/core/service/client';

export type Webhook = Schemas['Webhook'];
export type WebhookEvent = Schemas['WebhookEvent'];
export type WebhookDelivery = Schemas['WebhookDelivery'];
export type WebhookWrite = Body<'/api/workspaces/{id}/webhooks', 'post'>;

/** A workspace's webhooks: receivers of its events, their deliveries and a test send. */
export const webhooksApi = {
  list: (id: string) => call('get', '/api/workspaces/{id}/webhooks', { path: { id } }),
  create: (id: string, body: WebhookWrite) => call('post', '/api/workspaces/{id}/webhooks', { path: { id }, body }),
  update: (id: string, hookId: string, body: WebhookWrite) =>
    call('put', '/api/workspaces/{id}/webhooks/{hookId}', { path: { id, hookId }, body }),
  remove: (id: string, hookId: string) =>
    call('delete', '/api/workspaces/{id}/webhooks/{hookId}', { path: { id, hookId } }),
  test: (id: string, hookId: string) =>
    call('post', '/api/workspaces/{id}/webhooks/{hookId}/test', { path: { id, hookId } }),
  deliveries: (id: string, hookId: string) =>
    call('get', '/api/workspaces/{id}/webhooks/{hookId}/deliveries', { path: { id, hookId } }),
};
