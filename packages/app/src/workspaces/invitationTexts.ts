import type { WorkspaceRole } from '@/core/workspaces/types';

const DAY_MS = 86_400_000;

/** "expired", "tomorrow" or "in {days} days", days being the time left rounded up. */
export function expiryText(expiresAt: string, now: number = Date.now()): string {
  const days = Math.ceil((new Date(expiresAt).getTime() - now) / DAY_MS);
  if (!(days > 0)) return 'expired';
  if (days === 1) return 'tomorrow';
  return `in ${days} days`;
}

/** The article before a role: "an admin", "an owner", "a member", "a viewer". */
export function roleArticle(role: string): string {
  return role === 'admin' || role === 'owner' ? 'an' : 'a';
}

export function capitalized(text: string): string {
  return text.charAt(0).toUpperCase() + text.slice(1);
}

export const ASSIGNABLE_ROLES = ['admin', 'member', 'viewer'] as const satisfies readonly WorkspaceRole[];

/** The roles an owner may give a member: every assignable one except the member's own. */
export function otherRoles(current: string): WorkspaceRole[] {
  return ASSIGNABLE_ROLES.filter((r) => r !== current);
}

/** A badge's letter: the name's first character in upper case, "?" without one. */
export function initialOf(name: string | null | undefined): string {
  return name ? name.charAt(0).toUpperCase() || '?' : '?';
}
