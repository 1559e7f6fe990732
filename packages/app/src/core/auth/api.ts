import { call, type Body } from '@/core/service/client';

/** The account of the signed-in person: profile, sign-in, password and consent. */
export const accountApi = {
  me: () => call('get', '/api/auth/me'),
  updateMe: (changes: Body<'/api/auth/me', 'put'>) => call('put', '/api/auth/me', { body: changes }),
  login: (body: Body<'/api/auth/login', 'post'>) => call('post', '/api/auth/login', { body }),
  register: (body: Body<'/api/auth/register', 'post'>) => call('post', '/api/auth/register', { body }),
  changePassword: (body: Body<'/api/auth/password', 'put'>) => call('put', '/api/auth/password', { body }),
  logout: () => call('post', '/api/auth/logout'),
  forgotPassword: (email: string) => call('post', '/api/auth/forgot-password', { body: { email } }),
  resetPassword: (token: string, password: string) =>
    call('post', '/api/auth/reset-password', { body: { token, password } }),
  saveConsent: (consent: Body<'/api/auth/consent', 'put'>) => call('put', '/api/auth/consent', { body: consent }),
  providers: () => call('get', '/api/auth/providers'),
  /** Where the browser goes to sign in with a provider; the service sends it back afterwards. */
  providerSignInUrl: (origin: string, provider: string, redirect?: string) =>
    `${origin}/api/auth/${encodeURIComponent(provider)}` +
    (redirect ? `?redirect=${encodeURIComponent(redirect)}` : ''),
};

/** The flags in effect for the signed-in person. */
export const flagsApi = {
  list: () => call('get', '/api/feature-flags'),
};
