import { watch } from 'vue';
import { runtimeConfig } from '@/core/config/runtimeConfig';
import { platform } from '@/core/platform';
import { useBannerConsentState } from './consentState';

// The session-analytics service. Nothing here does anything unless a project id is configured:
// no script, no call, no request.
export const ANALYTICS_ORIGIN = 'https://www.clarity.ms';

type AnalyticsFunction = ((...args: unknown[]) => void) & { q?: unknown[][] };
declare global {
  interface Window {
    clarity?: AnalyticsFunction;
  }
}

// The service writes its configured id into this tag of the pages it serves.
export const CLARITY_META = 'chronavel-clarity-id';
const ID_PATTERN = /^[A-Za-z0-9]{1,64}$/;

/** The project id: the shell's in the desktop program; in a browser the service's, else the build's. */
export function configuredClarityId(): string {
  let id = runtimeConfig.clarityId;
  if (!platform.isDesktop && typeof document !== 'undefined') {
    const served = document.querySelector<HTMLMetaElement>(`meta[name="${CLARITY_META}"]`)?.content.trim();
    if (served) id = served;
  }
  // The id becomes part of a script address and of recording links: anything odd counts as none.
  return ID_PATTERN.test(id) ? id : '';
}

export function analyticsConfigured(clarityId = configuredClarityId()): boolean {
  return clarityId !== '';
}

/** The loader's address for a project id. */
export function analyticsScriptUrl(clarityId: string): string {
  return `${ANALYTICS_ORIGIN}/tag/${encodeURIComponent(clarityId)}`;
}

// Calls made before the script arrives wait in `q`, which the script reads when it starts.
function ensureQueue(): AnalyticsFunction {
  if (!window.clarity) {
    const queued: AnalyticsFunction = (...args: unknown[]) => {
      (queued.q ??= []).push(args);
    };
    window.clarity = queued;
  }
  return window.clarity;
}

let scriptAdded = false;

/** Adds the loader script once per window; does nothing without a project id. */
export function loadAnalytics(clarityId = configuredClarityId()): void {
  if (!analyticsConfigured(clarityId) || scriptAdded || typeof document === 'undefined') return;
  scriptAdded = true;
  ensureQueue();
  const script = document.createElement('script');
  script.async = true;
  script.src = analyticsScriptUrl(clarityId);
  document.head.appendChild(script);
}

/** One call to the analytics service, queued until its script is there; nothing without a project id. */
export function analyticsCall(clarityId: string, ...args: unknown[]): void {
  if (!analyticsConfigured(clarityId) || typeof window === 'undefined') return;
  ensureQueue()(...args);
}

export function track(...args: unknown[]): void {
  analyticsCall(configuredClarityId(), ...args);
}

export type ConsentSignal = [
  'consentv2',
  { ad_Storage: 'granted' | 'denied'; analytics_Storage: 'granted' | 'denied' },
];

export function consentSignal(analytics: boolean, ads: boolean): ConsentSignal {
  const grant = (on: boolean) => (on ? 'granted' : 'denied');
  return ['consentv2', { ad_Storage: grant(ads), analytics_Storage: grant(analytics) }];
}

/**
 * Browser mode: loads the script and tells it the visitor's choice at start and after every change.
 * The desktop program sends no consent signal; it loads the script with the main layout.
 */
export function startAnalytics(desktop = platform.isDesktop): void {
  if (desktop || !analyticsConfigured()) return;
  loadAnalytics();
  const state = useBannerConsentState();
  watch(
    () => [state.value.analytics, state.value.ads] as const,
    ([analytics, ads]) => track(...consentSignal(analytics, ads)),
    { immediate: true },
  );
}

export function resetAnalyticsForTests(): void {
  scriptAdded = false;
  delete window.clarity;
}
