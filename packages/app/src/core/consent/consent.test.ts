// @vitest-environment happy-dom
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { nextTick } from 'vue';
import { setPageUrl } from '@/test/pageUrl';
import { startFakeAccountService } from '@/test/fakeService';
import { clearState } from '@/core/state/useState';
import { useAuth } from '@/core/auth/useAuth';
import { readBooleanCookie } from '@/core/cookies';
import { useConsent } from './useConsent';
import { BANNER_CONSENT_COOKIES } from './consentState';
import { readSessionConsent, restoreConsent } from './sessionConsent';
import {
  analyticsScriptUrl,
  configuredClarityId,
  consentSignal,
  loadAnalytics,
  resetAnalyticsForTests,
  startAnalytics,
} from './analytics';

let service: Awaited<ReturnType<typeof startFakeAccountService>>;
beforeAll(async () => {
  service = await startFakeAccountService();
  setPageUrl(service.base + '/');
});
afterAll(() => service.close());

function setClarityMeta(content: string | null) {
  document.head.querySelector('meta[name="chronavel-clarity-id"]')?.remove();
  if (content === null) return;
  const meta = document.createElement('meta');
  meta.name = 'chronavel-clarity-id';
  meta.content = content;
  document.head.appendChild(meta);
}

const banner = () => ({
  answered: readBooleanCookie(BANNER_CONSENT_COOKIES.answered),
  analytics: readBooleanCookie(BANNER_CONSENT_COOKIES.analytics),
  ads: readBooleanCookie(BANNER_CONSENT_COOKIES.ads),
});
const waitForPush = async () => {
  for (let i = 0; i < 50 && !service.requests.some((r) => r.url === '/api/auth/consent'); i++)
    await new Promise((r) => setTimeout(r, 10));
};

beforeEach(() => {
  clearState();
  resetAnalyticsForTests();
  setClarityMeta(null);
  for (const script of document.head.querySelectorAll('script')) script.remove();
  for (const name of document.cookie.split('; ').map((c) => c.split('=')[0]))
    document.cookie = `${name}=; Max-Age=0; Path=/`;
  service.requests.length = 0;
  Object.assign(service.state, { signedIn: false, meWithoutConsent: false, failLogout: false });
  service.state.account.consent = { analytics: false, ads: false };
});

describe('useConsent', () => {
  type Step = (c: ReturnType<typeof useConsent>) => void;
  it.each<[string, Step[], { answered: boolean; analytics: boolean; ads: boolean }]>([
    ['nothing chosen', [], { answered: false, analytics: false, ads: false }],
    ['Accept all', [(c) => c.acceptAll()], { answered: true, analytics: true, ads: true }],
    [
      'Accept all, then Decline all',
      [(c) => c.acceptAll(), (c) => c.declineAll()],
      { answered: true, analytics: false, ads: false },
    ],
    [
      'the analytics switch, then closing the dialog',
      [(c) => c.openModal(), (c) => (c.acceptedAnalytics.value = true), (c) => c.closeModal()],
      { answered: false, analytics: true, ads: false },
    ],
    [
      'the advertising switch, then Save preferences',
      [(c) => (c.acceptedAds.value = true), (c) => (c.isConsentGiven.value = true)],
      { answered: true, analytics: false, ads: true },
    ],
  ])('%s', (_name, steps, expected) => {
    const consent = useConsent();
    for (const step of steps) step(consent);
    expect({
      answered: consent.isConsentGiven.value,
      analytics: consent.acceptedAnalytics.value,
      ads: consent.acceptedAds.value,
    }).toEqual(expected);
    // The cookies hold the same answer, so the next page load starts from it.
    expect(banner()).toEqual(expected);
    // One answer: the session's copy follows the banner.
    expect(readSessionConsent()).toEqual(expected);
    expect(consent.isModalActive.value).toBe(false);
  });

  it('lists the cookie groups in order with the necessary switch locked', () => {
    expect(useConsent().cookieGroups.map((g) => [g.name, g.cookies.map((c) => [c.name, c.kind, c.locked])])).toEqual([
      ['Necessary', [['Preferences', 'answered', true]]],
      [
        'Optional',
        [
          ['Analytics', 'analytics', false],
          ['Advertising', 'ads', false],
        ],
      ],
    ]);
  });

  it('a record that allows nothing leaves the banner asking', () => {
    const consent = useConsent();
    restoreConsent({ analytics: false, ads: false });
    expect(readSessionConsent()).toEqual({ answered: true, analytics: false, ads: false });
    expect(banner()).toEqual({ answered: false, analytics: false, ads: false });
    expect(consent.isConsentGiven.value).toBe(false);
  });

  it('a record restored from the service sets the banner too', () => {
    const consent = useConsent();
    restoreConsent({ analytics: true, ads: false });
    expect(banner()).toEqual({ answered: true, analytics: true, ads: false });
    expect(consent.isConsentGiven.value).toBe(true);
    expect(consent.acceptedAnalytics.value).toBe(true);
  });

  it('a choice made while signed in reaches the service; signed out it stays here', async () => {
    useConsent().acceptAll();
    await new Promise((r) => setTimeout(r, 30));
    expect(service.requests.filter((r) => r.url === '/api/auth/consent')).toHaveLength(0);

    await useAuth().login('ada@example.com', 'correct horse');
    service.requests.length = 0;
    useConsent().declineAll();
    await waitForPush();
    expect(service.state.account.consent).toEqual({ analytics: false, ads: false });
    useConsent().acceptedAnalytics.value = true;
    await waitForPush();
    await new Promise((r) => setTimeout(r, 30));
    expect(service.state.account.consent).toEqual({ analytics: true, ads: false });
  });
});

describe('analytics', () => {
  const scripts = () => [...document.head.querySelectorAll('script')].map((s) => s.src);
  const calls = () => (window.clarity?.q ?? []).map((args) => [...args]);

  it.each([
    ['no tag', null, ''],
    ['an empty tag', '', ''],
    ['an id', 'abc123XYZ', 'abc123XYZ'],
    ['something that is no id', 'x"/><script>', ''],
    ['an address', 'https://evil.example/x', ''],
  ])('the served page with %s gives the id "%s"', (_name, meta, id) => {
    setClarityMeta(meta);
    expect(configuredClarityId()).toBe(id);
  });

  it('without an id nothing is loaded and no call is made', async () => {
    startAnalytics(false);
    loadAnalytics();
    useConsent().acceptAll();
    await nextTick();
    expect(scripts()).toEqual([]);
    expect(window.clarity).toBeUndefined();
  });

  it.each([
    [false, false, ['denied', 'denied']],
    [true, false, ['denied', 'granted']],
    [false, true, ['granted', 'denied']],
    [true, true, ['granted', 'granted']],
  ])('analytics %s, ads %s → ad_Storage/analytics_Storage %j', (analytics, ads, [ad, an]) =>
    expect(consentSignal(analytics, ads)).toEqual(['consentv2', { ad_Storage: ad, analytics_Storage: an }]),
  );

  it('in a browser the script is added once and every change of the choice is signalled', async () => {
    setClarityMeta('proj42');
    startAnalytics(false);
    loadAnalytics();
    expect(scripts()).toEqual([analyticsScriptUrl('proj42')]);
    expect(analyticsScriptUrl('proj42')).toBe('https://www.clarity.ms/tag/proj42');
    const consent = useConsent();
    consent.acceptedAnalytics.value = true;
    await nextTick();
    consent.acceptedAds.value = true;
    await nextTick();
    consent.declineAll();
    await nextTick();
    expect(calls()).toEqual([
      consentSignal(false, false),
      consentSignal(true, false),
      consentSignal(true, true),
      consentSignal(false, false),
    ]);
  });

  it('in the desktop program no consent signal is sent and the script waits for the main layout', async () => {
    setClarityMeta('proj42');
    startAnalytics(true);
    useConsent().acceptAll();
    await nextTick();
    expect(scripts()).toEqual([]);
    expect(calls()).toEqual([]);
  });
});
