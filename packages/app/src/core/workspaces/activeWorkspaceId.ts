import { watch, type Ref } from 'vue';
import { onSessionEnd, useState } from '@/core/state/useState';
import { readCookie, writeCookie, ONE_YEAR_SECONDS } from '@/core/cookies';

export const ACTIVE_WORKSPACE_COOKIE = 'active-workspace-id';

const persisted = new WeakSet<Ref<string | null>>();

// The next person in this window must not send the previous one's workspace with every request.
onSessionEnd(() => writeCookie(ACTIVE_WORKSPACE_COOKIE, null));

/**
 * The active workspace id ("active-workspace-id"): starts from the cookie of the same name and
 * writes every change back to it for a year, so the choice survives restarts.
 */
export function useActiveWorkspaceId(): Ref<string | null> {
  const id = useState<string | null>('active-workspace-id', () => readCookie(ACTIVE_WORKSPACE_COOKIE) || null);
  if (!persisted.has(id)) {
    persisted.add(id);
    watch(id, (value) => writeCookie(ACTIVE_WORKSPACE_COOKIE, value, ONE_YEAR_SECONDS), { flush: 'sync' });
  }
  return id;
}
