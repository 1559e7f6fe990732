import type { Router } from 'vue-router';

// Access objects live outside components and cannot call useRouter(); the app hands its router
// here once at start-up.
let appRouter: Router | null = null;

export function setAppRouter(router: Router): void {
  appRouter = router;
}

export function navigateTo(path: string): Promise<unknown> {
  return appRouter ? appRouter.push(path) : Promise.resolve();
}

/**
 * Where to go after signing in: the `redirect` query parameter when it names a page of this app,
 * else "/". Anything else (another site, a protocol-relative or back-slashed address) is ignored.
 */
export function safeRedirect(value: unknown): string {
  const target = Array.isArray(value) ? value[0] : value;
  if (typeof target !== 'string') return '/';
  if (!target.startsWith('/') || target.startsWith('//') || target.includes('\\')) return '/';
  return target;
}
