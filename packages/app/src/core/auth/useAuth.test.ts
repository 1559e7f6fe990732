// @vitest-environment happy-dom
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { setPageUrl } from '@/test/pageUrl';
import { startFakeAccountService } from '@/test/fakeService';
import { clearState, useState } from '@/core/state/useState';
import { useAuth } from './useAuth';
import { authGuard, guardDecision, isPublicPath, resetGuardForTests } from './guard';
import { readSessionConsent } from '@/core/consent/sessionConsent';
import type { RouteLocationNormalized } from 'vue-router';

let service: Awaited<ReturnType<typeof startFakeAccountService>>;

beforeAll(async () => {
  service = await startFakeAccountService();
  setPageUrl(service.base + '/');
});
afterAll(() => service.close());

beforeEach(() => {
  clearState();
  resetGuardForTests();
  for (const name of document.cookie.split('; ').map((c) => c.split('=')[0]))
    document.cookie = `${name}=; Max-Age=0; Path=/`;
  service.requests.length = 0;
  Object.assign(service.state, { signedIn: false, meWithoutConsent: false, failLogout: false });
  service.state.account.consent = { analytics: false, ads: false };
  service.state.account.password = 'correct horse';
});

const count = (path: string) => service.requests.filter((r) => r.url.startsWith(path)).length;
const to = (path: string) => ({ path }) as RouteLocationNormalized;

describe('guardDecision', () => {
  const member = { isAdmin: false };
  const admin = { isAdmin: true };
  it.each([
    ['/', null, '/login'],
    ['/settings', null, '/login?redirect=%2Fsettings'],
    ['/login', null, null],
    ['/register', null, null],
    ['/forgot-password', null, null],
    ['/reset-password', null, null],
    ['/invite/abc', null, null],
    ['/reports/pdf', null, null],
    ['/reports/pdf/extra', null, '/login?redirect=%2Freports%2Fpdf%2Fextra'],
    ['/login', member, '/'],
    ['/reports/pdf', member, '/'],
    ['/invite/abc', member, null],
    ['/', member, null],
    ['/calendar', member, null],
    ['/admin', member, '/'],
    ['/admin/bug-reports', member, '/'],
    ['/admin/bug-reports', admin, null],
    ['/admin', null, '/login?redirect=%2Fadmin'],
  ])('%s with user %j → %s', (path, user, target) => expect(guardDecision(path, user)).toBe(target));

  it.each([
    ['/reports', '/reports?from=2026-11-01', '/login?redirect=%2Freports%3Ffrom%3D2026-11-01'],
    ['/', '/?x=1', '/login?redirect=%2F%3Fx%3D1'],
  ])('%s (%s) signed out → %s', (path, fullPath, target) => expect(guardDecision(path, null, fullPath)).toBe(target));

  it('treats only the listed paths as public', () => {
    expect(isPublicPath('/invite/')).toBe(true);
    expect(isPublicPath('/login/')).toBe(false);
    expect(isPublicPath('/invites')).toBe(false);
  });
});

describe('route guard', () => {
  it('fetches the user once, then the flags once per sign-in', async () => {
    service.state.signedIn = true;
    expect(await authGuard(to('/login'))).toBe('/');
    expect(await authGuard(to('/'))).toBe(true);
    expect(await authGuard(to('/calendar'))).toBe(true);
    expect([count('/api/auth/me'), count('/api/feature-flags')]).toEqual([1, 1]);

    const auth = useAuth();
    await auth.logout();
    expect(await authGuard(to('/'))).toBe('/login');
    expect(count('/api/auth/me')).toBe(1);

    await auth.login('ada@example.com', 'correct horse');
    expect(await authGuard(to('/settings'))).toBe(true);
    expect(count('/api/feature-flags')).toBe(2);
  });

  it('sends a signed-out person to sign in and loads no flags', async () => {
    expect(await authGuard(to('/settings'))).toBe('/login?redirect=%2Fsettings');
    expect(await authGuard(to('/register'))).toBe(true);
    expect(useAuth().loading.value).toBe(false);
    expect(count('/api/feature-flags')).toBe(0);
  });
});

describe('useAuth', () => {
  it('fetchUser takes the user and the consent record', async () => {
    service.state.signedIn = true;
    service.state.account.consent = { analytics: true, ads: false };
    const auth = useAuth();
    expect(auth.loading.value).toBe(true);
    await auth.fetchUser();
    expect(auth.user.value?.email).toBe('ada@example.com');
    expect(auth.loading.value).toBe(false);
    expect(readSessionConsent()).toEqual({ answered: true, analytics: true, ads: false });
  });

  it.each([
    ['no session', false, false],
    ['an answer without consent', true, true],
  ])('fetchUser with %s counts as signed out', async (_name, signedIn, withoutConsent) => {
    Object.assign(service.state, { signedIn, meWithoutConsent: withoutConsent });
    const auth = useAuth();
    await auth.fetchUser();
    expect(auth.user.value).toBeNull();
    expect(auth.loading.value).toBe(false);
  });

  it('a failed sign-in is passed on and changes nothing', async () => {
    const auth = useAuth();
    await expect(auth.login('ada@example.com', 'wrong')).rejects.toMatchObject({ status: 401 });
    expect(auth.user.value).toBeNull();
  });

  it('signing in pushes a consent answered here when the account allows nothing', async () => {
    document.cookie = 'chronavel-isConsentGiven=true; Path=/';
    document.cookie = 'chronavel-analytics=true; Path=/';
    await useAuth().login('ada@example.com', 'correct horse');
    expect(service.state.account.consent).toEqual({ analytics: true, ads: false });
  });

  it("signing in restores the account's consent when it allows something", async () => {
    service.state.account.consent = { analytics: false, ads: true };
    document.cookie = 'chronavel-isConsentGiven=true; Path=/';
    document.cookie = 'chronavel-analytics=true; Path=/';
    await useAuth().login('ada@example.com', 'correct horse');
    expect(readSessionConsent()).toEqual({ answered: true, analytics: false, ads: true });
    expect(count('/api/auth/consent')).toBe(0);
  });

  it('registering pushes the consent only when it was answered', async () => {
    await useAuth().register('new@example.com', 'long enough', 'New Person');
    expect(count('/api/auth/consent')).toBe(0);
    clearState();
    document.cookie = 'chronavel-isConsentGiven=true; Path=/';
    await useAuth().register('other@example.com', 'long enough', 'Other');
    expect(count('/api/auth/consent')).toBe(1);
  });

  it('updateProfile replaces the stored user with the answer', async () => {
    service.state.signedIn = true;
    const auth = useAuth();
    await auth.fetchUser();
    await auth.updateProfile({ name: 'Augusta Ada King', email: 'ada@example.com' });
    expect(auth.user.value?.name).toBe('Augusta Ada King');
  });

  it.each(['logout', 'login'] as const)(
    'a %s forgets every value of the person signed in, in place, and keeps those of the window',
    async (how) => {
      service.state.signedIn = true;
      const auth = useAuth();
      await auth.fetchUser();
      const projects = useState<string[]>('projects', () => []);
      const timer = useState<string | null>('timer-current', () => null);
      const windowOnly = useState<string>('window-only', () => 'initial', { window: true });
      projects.value = ['of the first person'];
      timer.value = 'running';
      windowOnly.value = 'changed';
      document.cookie = 'active-workspace-id=first-persons; Path=/';

      if (how === 'logout') await auth.logout();
      else await auth.login('ada@example.com', 'correct horse');
      expect(projects.value).toEqual([]);
      expect(timer.value).toBeNull();
      expect(windowOnly.value).toBe('changed');
      expect(document.cookie).not.toContain('first-persons');
      expect(auth.loading.value).toBe(false);
    },
  );

  it('logout always succeeds, even when the service fails', async () => {
    service.state.signedIn = true;
    service.state.failLogout = true;
    const auth = useAuth();
    await auth.fetchUser();
    await auth.logout();
    expect(auth.user.value).toBeNull();
  });
});
