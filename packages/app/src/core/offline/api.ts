import { errorStatus, useApi } from '@/core/service/useApi';
import type { Delivery, QueuedChange } from './queue';

// What a proxy in front of a service that cannot be reached answers. A 503 is the service's own
// "not now" (a full body memory, a database away) and is reported like any other failure.
const GATEWAY = new Set([502, 504]);
// Answers to a queued change that say "not now" rather than "no": it waits and is sent again. A
// signed-out window (401) keeps its changes for the person's next sign-in.
const TRY_LATER = new Set([401, 408, 425, 429, 500, 503]);

/** True when a request got no answer from the service itself (down, unreachable, or a proxy's 5xx). */
export function unanswered(error: unknown): boolean {
  const status = errorStatus(error);
  return status === undefined || GATEWAY.has(status);
}

function currentOf(error: unknown): unknown {
  const data = (error as { data?: unknown } | null)?.data;
  return data && typeof data === 'object' ? (data as { current?: unknown }).current : undefined;
}

/**
 * Sends one kept change as it was made: its method, path and body (each area's client names
 * them when the change is made), its key, and the workspace it was made in.
 */
export async function sendQueued(change: QueuedChange): Promise<Delivery> {
  const headers: Record<string, string> = { 'Idempotency-Key': change.key };
  if (change.workspaceId) headers['X-Workspace-Id'] = change.workspaceId;
  try {
    const answer = await useApi().apiFetch(change.path, { method: change.method, body: change.body, headers });
    return { kind: 'done', answer };
  } catch (error) {
    if (errorStatus(error) === 409 && currentOf(error) !== undefined)
      return { kind: 'conflict', current: currentOf(error) };
    if (unanswered(error) || TRY_LATER.has(errorStatus(error) ?? 0)) return { kind: 'offline' };
    return { kind: 'refused', error };
  }
}
