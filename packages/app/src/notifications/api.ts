import { call } from '@/core/service/client';

/** The signed-in person's own notifications, across their workspaces. */
export const notificationsApi = {
  list: () => call('get', '/api/notifications'),
  markRead: (id: string) => call('post', '/api/notifications/{id}/read', { path: { id } }),
  markAllRead: () => call('post', '/api/notifications/read-all'),
};
