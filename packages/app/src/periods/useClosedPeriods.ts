import { computed, readonly } from 'vue';
import { useAuth } from '@/core/auth/useAuth';
import { useState } from '@/core/state/useState';
import { onWorkspaceSwitch, useWorkspaces } from '@/core/workspaces/useWorkspaces';
import { approvalsApi } from './api';
import type { Approval } from './types';
import { closedReason, closesWeek, type ClosedPeriods } from './weeks';

/** The zone a workspace's local dates are read in (UTC for a workspace that names none). */
export function workspaceZone(workspace: object | null | undefined): string {
  const zone = (workspace as { timeZone?: unknown } | null | undefined)?.timeZone;
  return typeof zone === 'string' && zone ? zone : 'UTC';
}

/**
 * What of the signed-in person's entries is closed in the active workspace: its lock date and
 * their weeks waiting for or past approval. Owners and admins may still change them.
 */
export function useClosedPeriods() {
  const { activeWorkspace, canEditResources, ensureWorkspaces } = useWorkspaces();
  const { user } = useAuth();
  const mine = useState<Approval[]>('own-approvals', () => []);

  async function load(): Promise<void> {
    // A reload opens here before the list of workspaces has answered.
    await ensureWorkspaces();
    const workspace = activeWorkspace.value;
    const me = user.value?.id;
    if (!workspace || workspace.personal || !me) {
      mine.value = [];
      return;
    }
    try {
      const answer = await approvalsApi.list({ userId: me });
      mine.value = answer.approvals;
    } catch {
      mine.value = [];
    }
  }
  onWorkspaceSwitch('own-approvals', load);

  const closed = computed<ClosedPeriods>(() => ({
    before: activeWorkspace.value?.effectiveLockedBefore ?? null,
    zone: workspaceZone(activeWorkspace.value),
    weeks: mine.value.filter((a) => closesWeek(a.status)).map((a) => a.weekStart),
  }));

  /** Why the person cannot change an entry starting then; null when they can. */
  function reasonFor(start: string): string | null {
    if (canEditResources.value) return null;
    return closedReason(start, closed.value);
  }

  return { approvals: readonly(mine), closed, reasonFor, load };
}
