import { accountApi } from './api';

/** A sign-in provider the service is configured for. */
export interface SignInProvider {
  id: string;
  name: string;
}

/** The providers the service can sign in with; none when it cannot say (nothing to offer). */
export async function fetchProviders(): Promise<SignInProvider[]> {
  try {
    const answer = await accountApi.providers();
    const list = Array.isArray(answer?.providers) ? answer.providers : [];
    return list.filter(
      (p): p is SignInProvider => !!p && typeof p.id === 'string' && typeof p.name === 'string' && p.id !== '',
    );
  } catch {
    return [];
  }
}

const PROVIDER_NAMES: Record<string, string> = { github: 'GitHub', google: 'Google' };

/**
 * The sentence for a provider sign-in that ended back on the sign-in page: the service sends
 * the browser to "/login?error=<code>&provider=<id>". Unknown codes still get a sentence.
 */
export function providerFailure(code: unknown, provider: unknown): string | null {
  if (typeof code !== 'string' || code === '') return null;
  const name = (typeof provider === 'string' && PROVIDER_NAMES[provider]) || 'The provider';
  const withName = name === 'The provider' ? 'a provider' : name;
  switch (code) {
    case 'not_configured':
      return `Signing in with ${withName} is not set up on this server. Please sign in with your email and password.`;
    case 'expired':
      return 'This sign-in was started in another browser, has expired or was already used. Please sign in again.';
    case 'denied':
      return `${name} did not sign you in because access was denied. You can try again or sign in with your email and password.`;
    case 'cancelled':
      return `${name} did not sign you in. You can try again or sign in with your email and password.`;
    case 'no_code':
      return `${name} sent no sign-in code. Please try again.`;
    case 'unconfirmed':
      return `${name} could not confirm the sign-in just now. Please try again in a moment.`;
    case 'no_verified_email':
      return `Your ${withName} account has no verified email address. Verify an address there, then sign in again.`;
    case 'busy':
      return 'Too many sign-ins are under way. Please try again in a few minutes.';
    default:
      return `Signing in with ${withName} did not work. Please try again or sign in with your email and password.`;
  }
}
