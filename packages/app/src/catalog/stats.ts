import { formatCurrencyTotals, formatHms, type CurrencyTotal } from '@/core/format';

export interface ProjectStats {
  totalDuration: number;
  monthDuration?: number;
  earnings?: CurrencyTotal[];
}

export interface TagStats {
  totalDuration: number;
  monthDuration?: number;
}

/** One figure of a list row: a value with its caption, or a dash without one. */
export interface Figure {
  key: string;
  value: string;
  caption: string | null;
}

const dash = (key: string): Figure => ({ key, value: '—', caption: null });

/** Whether anything was earned, in any currency. */
export function hasEarned(earnings: readonly CurrencyTotal[] | undefined): boolean {
  return (earnings ?? []).some((e) => e.total > 0);
}

/** The duration figures of a row: all time ("0m" counts once the record has figures) and this month. */
export function durationFigures(stats: { totalDuration?: number; monthDuration?: number } | undefined): Figure[] {
  return [
    stats ? { key: 'total', value: formatHms(stats.totalDuration ?? 0), caption: 'total' } : dash('total'),
    stats?.monthDuration
      ? { key: 'month', value: formatHms(stats.monthDuration), caption: 'this month' }
      : dash('month'),
  ];
}

export function earningsFigure(stats: ProjectStats | undefined): Figure {
  return hasEarned(stats?.earnings)
    ? { key: 'earned', value: formatCurrencyTotals(stats!.earnings), caption: 'earned' }
    : dash('earned');
}

/** A statistics answer as a map; anything else is an empty map. */
export function asStatsMap<T>(answer: unknown): Record<string, T> {
  return answer && typeof answer === 'object' && !Array.isArray(answer) ? (answer as Record<string, T>) : {};
}
