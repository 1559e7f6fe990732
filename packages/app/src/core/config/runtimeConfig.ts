import type { RuntimeConfig } from '@/core/platform';
import { platform } from '@/core/platform';

/**
 * The shell injects the configuration of the desktop build; in a browser the values fixed at build
 * time apply (VITE_API_BASE, VITE_CLARITY_ID). An empty `apiBase` means the page's own origin,
 * which is how the service serves these pages.
 */
export function resolveRuntimeConfig(injected: RuntimeConfig | null, buildTime: Partial<RuntimeConfig>): RuntimeConfig {
  if (injected) return { apiBase: injected.apiBase ?? '', clarityId: injected.clarityId ?? '' };
  return { apiBase: buildTime.apiBase ?? '', clarityId: buildTime.clarityId ?? '' };
}

export const runtimeConfig: RuntimeConfig = resolveRuntimeConfig(platform.config, {
  apiBase: import.meta.env.VITE_API_BASE,
  clarityId: import.meta.env.VITE_CLARITY_ID,
});
