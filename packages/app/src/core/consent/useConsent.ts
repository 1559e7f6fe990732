import { computed, type WritableComputedRef } from 'vue';
import { useAuth } from '@/core/auth/useAuth';
import { useState } from '@/core/state/useState';
import { useBannerConsentState, writeBannerConsent, type ConsentKind, type ConsentValues } from './consentState';
import { pushConsent, writeSessionConsent } from './sessionConsent';
import { t } from './messages';

export interface CookieEntry {
  name: string;
  description: string;
  /** Which of the banner's values the entry's switch shows and writes. */
  kind: ConsentKind;
  /** Always on and not changeable. */
  locked: boolean;
}

export interface CookieGroup {
  kind: 'necessary' | 'optional';
  name: string;
  cookies: CookieEntry[];
}

export function cookieGroups(): CookieGroup[] {
  const entry = (key: string, kind: ConsentKind, locked = false): CookieEntry => ({
    name: t(`cookies.cookies.${key}.name`),
    description: t(`cookies.cookies.${key}.description`),
    kind,
    locked,
  });
  return [
    { kind: 'necessary', name: t('cookies.cookieGroups.necessary'), cookies: [entry('preference', 'answered', true)] },
    {
      kind: 'optional',
      name: t('cookies.cookieGroups.optional'),
      cookies: [entry('analytics', 'analytics'), entry('ads', 'ads')],
    },
  ];
}

/**
 * The visitor's cookie choice. Every change is also the session's copy, and while someone is signed
 * in it goes to the service too, so the person has one answer wherever they sign in.
 */
export function useConsent() {
  const state = useBannerConsentState();
  const isModalActive = useState<boolean>('consent-modal', () => false);
  const { user } = useAuth();

  function update(changes: Partial<ConsentValues>): void {
    writeBannerConsent(changes);
    writeSessionConsent(state.value);
    if (user.value) void pushConsent();
  }

  const field = (kind: ConsentKind): WritableComputedRef<boolean> =>
    computed({ get: () => state.value[kind], set: (value) => update({ [kind]: value }) });

  return {
    isConsentGiven: field('answered'),
    acceptedAnalytics: field('analytics'),
    acceptedAds: field('ads'),
    isModalActive,
    cookieGroups: cookieGroups(),
    openModal: () => (isModalActive.value = true),
    closeModal: () => (isModalActive.value = false),
    acceptAll: () => update({ answered: true, analytics: true, ads: true }),
    declineAll: () => update({ answered: true, analytics: false, ads: false }),
  };
}
