import { readBooleanCookie, writeBooleanCookie } from '@/core/cookies';
import { accountApi } from '@/core/auth/api';
import { writeBannerConsent, type ConsentValues } from './consentState';

/** The consent record the service keeps per account. */
export interface ConsentRecord {
  analytics: boolean;
  ads: boolean;
}

// The session's copy of the consent, kept in cookies of its own. It and the banner's answer are
// one answer: whatever changes one changes the other.
export const SESSION_CONSENT_COOKIES = {
  answered: 'chronavel-isConsentGiven',
  analytics: 'chronavel-analytics',
  ads: 'chronavel-ads',
} as const;

export function isConsentRecord(value: unknown): value is ConsentRecord {
  const c = value as ConsentRecord | null;
  return !!c && typeof c === 'object' && typeof c.analytics === 'boolean' && typeof c.ads === 'boolean';
}

export function readSessionConsent(): ConsentRecord & { answered: boolean } {
  return {
    answered: readBooleanCookie(SESSION_CONSENT_COOKIES.answered),
    analytics: readBooleanCookie(SESSION_CONSENT_COOKIES.analytics),
    ads: readBooleanCookie(SESSION_CONSENT_COOKIES.ads),
  };
}

/** Writes the session's copy (the banner's answer calls this on every change). */
export function writeSessionConsent(values: ConsentValues): void {
  writeBooleanCookie(SESSION_CONSENT_COOKIES.answered, values.answered);
  writeBooleanCookie(SESSION_CONSENT_COOKIES.analytics, values.analytics);
  writeBooleanCookie(SESSION_CONSENT_COOKIES.ads, values.ads);
}

/**
 * Takes the service's record as the session's answer, and as the banner's when it allows something.
 * A record that allows nothing cannot tell "declined" from "never asked", so the banner still asks.
 */
export function restoreConsent(record: ConsentRecord): void {
  const values = { answered: true, analytics: record.analytics, ads: record.ads };
  writeSessionConsent(values);
  if (record.analytics || record.ads) writeBannerConsent(values);
}

/** Sends the session's answer to the service; a failure changes nothing. */
export async function pushConsent(): Promise<void> {
  const { analytics, ads } = readSessionConsent();
  try {
    await accountApi.saveConsent({ analytics, ads });
  } catch {
    // The choice stays on this machine; the next sign-in offers it again.
  }
}

/** After signing in: a record that allows something wins; otherwise an answer given here is sent. */
export async function consentAfterLogin(record: ConsentRecord | undefined) {
  if (record && (record.analytics || record.ads)) restoreConsent(record);
  else if (readSessionConsent().answered) await pushConsent();
}

/** After registering: an answer given before the account existed is sent. */
export async function consentAfterRegister() {
  if (readSessionConsent().answered) await pushConsent();
}
