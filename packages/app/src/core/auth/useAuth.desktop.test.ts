// @vitest-environment happy-dom
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { setPageUrl } from '@/test/pageUrl';
import { startFakeAccountService } from '@/test/fakeService';
import { createFakeBridge, type FakeBridge } from '@/test/fakeBridge';
import type { useAuth as UseAuth } from './useAuth';
import type { useApi as UseApi } from '@/core/service/useApi';

// Desktop mode is fixed when the page starts, so the modules are loaded after the shell's bridge
// is in place, as inside the real shell.
let service: Awaited<ReturnType<typeof startFakeAccountService>>;
let bridge: FakeBridge;
let useAuth: typeof UseAuth;
let useApi: typeof UseApi;

beforeAll(async () => {
  service = await startFakeAccountService();
  setPageUrl(service.base + '/');
  bridge = createFakeBridge();
  bridge.config.apiBase = service.base;
  window.__CHRONAVEL__ = bridge;
  vi.resetModules();
  ({ useAuth } = await import('./useAuth'));
  ({ useApi } = await import('@/core/service/useApi'));
});
afterAll(() => {
  delete window.__CHRONAVEL__;
  return service.close();
});

const token = () => bridge.files.get('auth.json')?.get('token');
const lastAuthorization = () => service.requests[service.requests.length - 1]!.headers.authorization;

describe('session in desktop mode', () => {
  it('keeps the token only in auth.json and sends it as a bearer token', async () => {
    const auth = useAuth();
    await auth.login('ada@example.com', 'correct horse');
    expect(token()).toBe('token-1');

    await useApi().apiFetch('/api/feature-flags');
    expect(lastAuthorization()).toBe('Bearer token-1');

    await auth.changePassword('correct horse', 'even better horse');
    await useApi().apiFetch('/api/feature-flags');
    expect(lastAuthorization()).toBe('Bearer token-2');

    await auth.logout();
    expect(bridge.files.get('auth.json')!.has('token')).toBe(false);
    expect(auth.user.value).toBeNull();
  });

  it('stays signed in for this run when the store cannot be written', async () => {
    bridge.failStores = true;
    const auth = useAuth();
    await auth.login('ada@example.com', 'even better horse');
    expect(auth.user.value?.email).toBe('ada@example.com');
    bridge.failStores = false;
  });
});
