import { readonly } from 'vue';
import { useState } from '@/core/state/useState';

/** Local storage key of the idle detection setting of this machine. */
export const AWAY_STORAGE_KEY = 'chronavel-away-settings';
export const DEFAULT_IDLE_MINUTES = 5;
export const IDLE_MINUTE_CHOICES = [0, 1, 2, 3, 5, 10, 15, 20, 30, 45, 60];

/** Minutes of no input before the person counts as away; 0 is off. */
export function parseIdleMinutes(stored: string | null): number {
  if (stored === null) return DEFAULT_IDLE_MINUTES;
  try {
    const value = (JSON.parse(stored) as { idleMinutes?: unknown })?.idleMinutes;
    if (typeof value === 'number' && Number.isInteger(value) && value >= 0 && value <= 60) return value;
  } catch {
    // Unreadable: the default.
  }
  return DEFAULT_IDLE_MINUTES;
}

export function useAwaySettings() {
  const idleMinutes = useState<number>(
    'away-idle-minutes',
    () => {
      try {
        return parseIdleMinutes(localStorage.getItem(AWAY_STORAGE_KEY));
      } catch {
        return DEFAULT_IDLE_MINUTES;
      }
    },
    { window: true },
  );

  function setIdleMinutes(minutes: number) {
    if (!Number.isInteger(minutes) || minutes < 0 || minutes > 60) return;
    idleMinutes.value = minutes;
    try {
      localStorage.setItem(AWAY_STORAGE_KEY, JSON.stringify({ idleMinutes: minutes }));
    } catch {
      // Kept for this run only.
    }
  }

  return { idleMinutes: readonly(idleMinutes), setIdleMinutes };
}
