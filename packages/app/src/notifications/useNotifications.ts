import { computed } from 'vue';
import { useState } from '@/core/state/useState';
import type { Schemas } from '@/core/service/client';
import { notificationsApi } from './api';

export type NotificationItem = Schemas['Notification'];

/** The bell's list and unread count: one copy per window, reloaded when the bell opens. */
export function useNotifications() {
  const items = useState<NotificationItem[]>('notifications:items', () => []);
  const unread = useState<number>('notifications:unread', () => 0);
  const loaded = useState<boolean>('notifications:loaded', () => false);

  async function load() {
    const answer = await notificationsApi.list();
    items.value = answer.items;
    unread.value = answer.unread;
    loaded.value = true;
  }

  async function markRead(id: string) {
    const item = items.value.find((n) => n.id === id);
    if (!item || item.readAt) return;
    const answer = await notificationsApi.markRead(id);
    item.readAt = new Date().toISOString();
    unread.value = answer.unread;
  }

  async function markAllRead() {
    const answer = await notificationsApi.markAllRead();
    const now = new Date().toISOString();
    items.value = items.value.map((n) => (n.readAt ? n : { ...n, readAt: now }));
    unread.value = answer.unread;
  }

  return { items, unread, loaded: computed(() => loaded.value), load, markRead, markAllRead };
}
