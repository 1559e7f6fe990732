import type { AwayPeriod } from '@/core/platform';

export type AwayAnswer = 'keep' | 'discard' | 'discard-continue';

export const AWAY_ANSWERS: { id: AwayAnswer; label: string }[] = [
  { id: 'keep', label: 'Keep' },
  { id: 'discard', label: 'Discard' },
  { id: 'discard-continue', label: 'Discard and continue' },
];

export function isAwayAnswer(value: unknown): value is AwayAnswer {
  return value === 'keep' || value === 'discard' || value === 'discard-continue';
}

function clock(ms: number): string {
  const d = new Date(ms);
  return `${String(d.getHours()).padStart(2, '0')}:${String(d.getMinutes()).padStart(2, '0')}`;
}

/**
 * The part of an absence that lies inside the running entry, or null when there is nothing to
 * ask about: no entry runs, it started after the person came back, or what is left is shorter
 * than the threshold.
 */
export function awayWithin(
  away: AwayPeriod,
  entryStart: string | null,
  thresholdMs: number,
): { from: number; to: number } | null {
  const start = entryStart ? Date.parse(entryStart) : NaN;
  if (Number.isNaN(start)) return null;
  const from = Math.max(away.from, start);
  if (!(away.to > from) || away.to - from < thresholdMs) return null;
  return { from, to: away.to };
}

/** "You were away from 10:02 to 10:31 (29 min). What should happen to that time?" */
export function awayText(from: number, to: number): string {
  const minutes = Math.max(0, Math.round((to - from) / 60000));
  const length = minutes >= 60 ? `${Math.floor(minutes / 60)} h ${minutes % 60} min` : `${minutes} min`;
  return `You were away from ${clock(from)} to ${clock(to)} (${length}). What should happen to that time?`;
}
