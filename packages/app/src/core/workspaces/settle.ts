import type { Workspace, WorkspaceRole } from './types';

/**
 * Which workspace is active after the list was (re)loaded: an active id that is still in the list
 * stays; otherwise (nothing active yet, or the workspace is gone) the personal workspace.
 */
export function settleActiveId(list: readonly Workspace[], activeId: string | null): string | null {
  if (activeId !== null && list.some((w) => w.id === activeId)) return activeId;
  // A remembered id that names no workspace of this person would make every request fail with 403,
  // so it is dropped even when no personal workspace is listed.
  return list.find((w) => w.personal)?.id ?? null;
}

export function roleOf(active: Workspace | null): WorkspaceRole {
  return active ? active.role : 'owner';
}

export function canManage(role: WorkspaceRole): boolean {
  return role === 'owner' || role === 'admin';
}
