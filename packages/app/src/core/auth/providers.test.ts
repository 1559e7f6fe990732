import { describe, expect, it } from 'vitest';
import { providerFailure } from './providers';

describe('a provider sign-in that came back refused', () => {
  it.each([
    [undefined, 'github', null],
    ['', 'github', null],
    [
      'not_configured',
      'google',
      'Signing in with Google is not set up on this server. Please sign in with your email and password.',
    ],
    [
      'denied',
      'github',
      'GitHub did not sign you in because access was denied. You can try again or sign in with your email and password.',
    ],
    [
      'no_verified_email',
      'github',
      'Your GitHub account has no verified email address. Verify an address there, then sign in again.',
    ],
    [
      'expired',
      'google',
      'This sign-in was started in another browser, has expired or was already used. Please sign in again.',
    ],
    ['unconfirmed', 'elsewhere', 'The provider could not confirm the sign-in just now. Please try again in a moment.'],
    [
      'something-new',
      undefined,
      'Signing in with a provider did not work. Please try again or sign in with your email and password.',
    ],
  ])('error %j from %j', (code, provider, sentence) => {
    expect(providerFailure(code, provider)).toBe(sentence);
  });
});
