import { readonly } from 'vue';
import { useApi } from '@/core/api/useApi';
import { endSession, useState } from '@/core/state/useState';
import { navigateTo } from '@/core/navigation';
import {
  consentAfterLogin,
  consentAfterRegister,
  isConsentRecord,
  restoreConsent,
} from '@/core/consent/sessionConsent';
import type { LoginAnswer, MeAnswer, ProfileChanges, RegisterAnswer, User } from './types';

export type { User, ProfileChanges } from './types';

function isUser(value: unknown): value is User {
  const u = value as User | null;
  return !!u && typeof u === 'object' && typeof u.id === 'string' && typeof u.email === 'string';
}

export function useAuth() {
  const user = useState<User | null>('auth-user', () => null);
  const loading = useState<boolean>('auth-loading', () => true, { window: true });
  // Counts the times a user became known, so the route guard can tell when flags are stale.
  const session = useState<number>('auth-session', () => 0, { window: true });
  const api = useApi();

  function signedIn(next: User) {
    // Another person in the same window starts from nothing: the previous one's workspaces,
    // timer and lists must not leak into their requests.
    if (user.value && user.value.id !== next.id) endSession();
    user.value = next;
    session.value += 1;
  }

  async function fetchUser(): Promise<void> {
    loading.value = true;
    try {
      const answer = await api.apiFetch<Partial<MeAnswer>>('/api/auth/me');
      if (!isUser(answer?.user) || !isConsentRecord(answer.consent)) throw new Error('Incomplete answer');
      signedIn(answer.user);
      restoreConsent(answer.consent);
    } catch {
      user.value = null;
    } finally {
      loading.value = false;
    }
  }

  async function login(email: string, password: string): Promise<void> {
    const answer = await api.apiFetch<LoginAnswer>('/api/auth/login', {
      method: 'POST',
      body: { email, password },
    });
    endSession();
    signedIn(answer.user);
    await api.setToken(answer.token);
    await consentAfterLogin(api, isConsentRecord(answer.consent) ? answer.consent : undefined);
  }

  async function register(email: string, password: string, name: string): Promise<void> {
    const answer = await api.apiFetch<RegisterAnswer>('/api/auth/register', {
      method: 'POST',
      body: { email, password, name },
    });
    endSession();
    signedIn(answer.user);
    await api.setToken(answer.token);
    await consentAfterRegister(api);
  }

  async function updateProfile(changes: ProfileChanges): Promise<void> {
    const answer = await api.apiFetch<{ user: User }>('/api/auth/me', { method: 'PUT', body: changes });
    user.value = answer.user;
  }

  async function changePassword(currentPassword: string, newPassword: string): Promise<void> {
    const answer = await api.apiFetch<{ token: string }>('/api/auth/password', {
      method: 'PUT',
      body: { currentPassword, newPassword },
    });
    await api.setToken(answer.token);
  }

  async function logout(): Promise<void> {
    try {
      await api.apiFetch('/api/auth/logout', { method: 'POST' });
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
    session: readonly(session),
    fetchUser,
    login,
    register,
    updateProfile,
    changePassword,
    logout,
  };
}
