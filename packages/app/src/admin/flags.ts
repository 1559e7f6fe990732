import type { FlagRecord } from './types';

export type BadgeColor = 'success' | 'neutral' | 'info' | 'warning' | 'error';
export interface Badge {
  label: string;
  color: BadgeColor;
}

/** A flag row's badges: its state, its rollout while on, and how many overrides it has. */
export function flagBadges(flag: Pick<FlagRecord, 'enabled' | 'rolloutPercentage' | 'overrideCount'>): Badge[] {
  const badges: Badge[] = [flag.enabled ? { label: 'On', color: 'success' } : { label: 'Off', color: 'neutral' }];
  if (flag.enabled) badges.push({ label: `${flag.rolloutPercentage}%`, color: 'info' });
  if (flag.overrideCount > 0)
    badges.push({
      label: `${flag.overrideCount} ${flag.overrideCount === 1 ? 'override' : 'overrides'}`,
      color: 'warning',
    });
  return badges;
}

export interface ConfigureForm {
  enabled: boolean;
  rolloutPercentage: number;
}

/** The message that keeps a configure form from being saved, or undefined. */
export function rolloutError(form: ConfigureForm): string | undefined {
  const p = form.rolloutPercentage;
  return Number.isInteger(p) && p >= 0 && p <= 100 ? undefined : 'Rollout must be a whole number from 0 to 100';
}
