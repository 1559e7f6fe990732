import { readBooleanCookie, writeBooleanCookie } from '@/core/cookies';
import { useState } from '@/core/state/useState';

// The banner's answer, one cookie per value, kept for a year (the cookie helpers' default).
export const BANNER_CONSENT_COOKIES = {
  answered: 'chronavel-app-isConsentGiven',
  analytics: 'chronavel-app-analytics',
  ads: 'chronavel-app-ads',
} as const;

export type ConsentKind = keyof typeof BANNER_CONSENT_COOKIES;
export type ConsentValues = Record<ConsentKind, boolean>;

/** The banner's answer as reactive state of the window, read from its cookies on first use. */
export function useBannerConsentState() {
  return useState<ConsentValues>('consent-banner', () => ({
    answered: readBooleanCookie(BANNER_CONSENT_COOKIES.answered),
    analytics: readBooleanCookie(BANNER_CONSENT_COOKIES.analytics),
    ads: readBooleanCookie(BANNER_CONSENT_COOKIES.ads),
  }));
}

/** Writes some of the banner's values: cookies and the window's state together. */
export function writeBannerConsent(changes: Partial<ConsentValues>): void {
  const state = useBannerConsentState();
  for (const kind of Object.keys(changes) as ConsentKind[]) {
    const value = changes[kind]!;
    writeBooleanCookie(BANNER_CONSENT_COOKIES[kind], value);
  }
  state.value = { ...state.value, ...changes };
}
