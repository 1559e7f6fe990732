import { readonly } from 'vue';
import { errorStatus, useApi } from '@/core/service/useApi';
import { accountApi } from './api';
import { endSession, useState } from '@/core/state/useState';
import { navigateTo } from '@/core/navigation';
import { isDesktop } from '@/core/platform';
import {
  consentAfterLogin,
  consentAfterRegister,
  isConsentRecord,
  restoreConsent,
} from '@/core/consent/sessionConsent';
import type { LoginAnswer, MeAnswer, ProfileChanges, RegisterAnswer, User } from './types';

export type { User, ProfileChanges } from './types';

// Waits between tries while the service cannot be reached at all.
const UNREACHABLE_RETRY_MS = [1000, 2000, 4000, 8000, 15000];
let retryDelays = UNREACHABLE_RETRY_MS;

/** Shorter waits for tests. */
export function setUnreachableRetryForTests(delays: number[] | null): void {
  retryDelays = delays ?? UNREACHABLE_RETRY_MS;
}

function isUser(value: unknown): value is User {
  const u = value as User | null;
  return !!u && typeof u === 'object' && typeof u.id === 'string' && typeof u.email === 'string';
}

export function useAuth() {
  const user = useState<User | null>('auth-user', () => null);
  const loading = useState<boolean>('auth-loading', () => true, { window: true });
  // Counts the times a user became known, so the route guard can tell when flags are stale.
  const session = useState<number>('auth-session', () => 0, { window: true });
  // True while who is signed in cannot be told because the service does not answer.
  const unreachable = useState<boolean>('auth-unreachable', () => false, { window: true });
  const api = useApi();

  function signedIn(next: User) {
    // Another person in the same window starts from nothing: the previous one's workspaces,
    // timer and lists must not leak into their requests.
    if (user.value && user.value.id !== next.id) endSession();
    user.value = next;
    session.value += 1;
  }

  // A service that answers decides; one that cannot be reached says nothing about the person, who
  // stays signed in while asked again until it answers. Only the desktop program can tell that
  // nobody is signed in without asking (no token stored); a browser's session cookie is unreadable.
  async function mayBeSignedIn(): Promise<boolean> {
    return !isDesktop || (await api.getToken().catch(() => null)) !== null;
  }

  async function fetchUser(): Promise<void> {
    loading.value = true;
    try {
      for (let attempt = 0; ; attempt += 1) {
        let answer: Partial<MeAnswer> | undefined;
        try {
          answer = await accountApi.me();
        } catch (error) {
          if (errorStatus(error) !== undefined || !(await mayBeSignedIn())) {
            user.value = null;
            return;
          }
          unreachable.value = true;
          await new Promise((resolve) => setTimeout(resolve, retryDelays[Math.min(attempt, retryDelays.length - 1)]));
          continue;
        }
        if (!isUser(answer?.user) || !isConsentRecord(answer.consent)) {
          user.value = null;
          return;
        }
        signedIn(answer.user);
        restoreConsent(answer.consent);
        return;
      }
    } finally {
      unreachable.value = false;
      loading.value = false;
    }
  }

  async function login(email: string, password: string): Promise<void> {
    const answer: LoginAnswer = await accountApi.login({ email, password });
    endSession();
    signedIn(answer.user);
    await api.setToken(answer.token);
    await consentAfterLogin(isConsentRecord(answer.consent) ? answer.consent : undefined);
  }

  async function register(email: string, password: string, name: string): Promise<void> {
    const answer: RegisterAnswer = await accountApi.register({ email, password, name });
    endSession();
    signedIn(answer.user);
    await api.setToken(answer.token);
    await consentAfterRegister();
  }

  async function updateProfile(changes: ProfileChanges): Promise<void> {
    const answer = await accountApi.updateMe(changes);
    user.value = answer.user;
  }

  async function changePassword(currentPassword: string, newPassword: string): Promise<void> {
    const answer = await accountApi.changePassword({ currentPassword, newPassword });
    await api.setToken(answer.token);
  }

  async function logout(): Promise<void> {
    try {
      await accountApi.logout();
    } catch {
      // Signing out on this machine must work even when the service cannot be reached.
    }
    await api.setToken(null);
    endSession();
    await navigateTo('/login');
  }

  return {
    user: readonly(user),
    loading: readonly(loading),
    unreachable: readonly(unreachable),
    session: readonly(session),
    fetchUser,
    login,
    register,
    updateProfile,
    changePassword,
    logout,
  };
}
