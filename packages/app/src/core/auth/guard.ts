import type { RouteLocationNormalized } from 'vue-router';
import { useAuth } from './useAuth';
import { useFeatureFlags } from '@/core/flags/useFeatureFlags';
import { safeRedirect } from '@/core/navigation';

const PUBLIC_PATHS = new Set(['/login', '/register', '/forgot-password', '/reset-password', '/reports/pdf']);

export function isPublicPath(path: string): boolean {
  return PUBLIC_PATHS.has(path) || path.startsWith('/invite/');
}

/**
 * Where the guard sends a navigation to `path`, or null to let it through. A person sent to sign
 * in comes back to the page they asked for (`fullPath`, with its query), unless that is home.
 */
export function guardDecision(path: string, user: { isAdmin: boolean } | null, fullPath = path): string | null {
  const isPublic = isPublicPath(path);
  if (!user && !isPublic) {
    const back = safeRedirect(fullPath);
    return back === '/' ? '/login' : `/login?redirect=${encodeURIComponent(back)}`;
  }
  if (user && isPublic && !path.startsWith('/invite/')) return '/';
  if (path.startsWith('/admin') && !user?.isAdmin) return '/';
  return null;
}

let pendingUser: Promise<void> | null = null;
let flagsLoadedForSession = -1;

/** The route guard: knows the user before the first page shows and keeps pages behind sign-in. */
export async function authGuard(to: RouteLocationNormalized): Promise<string | true> {
  const auth = useAuth();
  if (auth.loading.value && !auth.user.value) {
    pendingUser ??= auth.fetchUser().finally(() => (pendingUser = null));
    await pendingUser;
  }
  if (auth.user.value && flagsLoadedForSession !== auth.session.value) {
    const session = auth.session.value;
    await useFeatureFlags().fetchFlags();
    flagsLoadedForSession = session;
  }
  return guardDecision(to.path, auth.user.value, to.fullPath) ?? true;
}

export function resetGuardForTests(): void {
  pendingUser = null;
  flagsLoadedForSession = -1;
}
