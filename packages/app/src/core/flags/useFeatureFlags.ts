import { readonly } from 'vue';
import { flagsApi } from '@/core/auth/api';
import { useState } from '@/core/state/useState';

export type FeatureFlags = Record<string, boolean>;

/** Keeps only well-formed entries: a map from flag key to boolean. */
function toFlags(answer: unknown): FeatureFlags {
  if (!answer || typeof answer !== 'object' || Array.isArray(answer)) return {};
  const flags: FeatureFlags = {};
  for (const [key, value] of Object.entries(answer)) if (typeof value === 'boolean') flags[key] = value;
  return flags;
}

export function useFeatureFlags() {
  const flags = useState<FeatureFlags>('feature-flags', () => ({}));
  const loading = useState<boolean>('feature-flags-loading', () => false);

  async function fetchFlags(): Promise<void> {
    loading.value = true;
    try {
      flags.value = toFlags(await flagsApi.list());
    } catch {
      flags.value = {};
    } finally {
      loading.value = false;
    }
  }

  function isEnabled(key: string): boolean {
    return flags.value[key] === true;
  }

  return { flags: readonly(flags), loading: readonly(loading), fetchFlags, isEnabled };
}
