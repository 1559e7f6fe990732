import { formatCurrencyTotals, formatHms, type CurrencyTotal } from '@/core/format';
import type { BudgetUsage } from './budget';

export interface ProjectStats {
  totalDuration: number;
  monthDuration?: number;
  earnings?: CurrencyTotal[];
  budgetUsage?: BudgetUsage | null;
}

export interface TagStats {
  totalDuration: number;
  monthDuration?: number;
}

/** One figure of a list row: a value, or a dash when there is none, always with its caption. */
export interface Figure {
  key: string;
  value: string;
  caption: string;
  empty: boolean;
}

const figure = (key: string, value: string, caption: string): Figure => ({ key, value, caption, empty: false });
// A dash keeps its caption, so a column of dashes still says what it would hold.
const dash = (key: string, caption: string): Figure => ({ key, value: '—', caption, empty: true });

/** Whether anything was earned, in any currency. */
export function hasEarned(earnings: readonly CurrencyTotal[] | undefined): boolean {
  return (earnings ?? []).some((e) => e.total > 0);
}

/** The duration figures of a row: all time ("0m" counts once the record has figures) and this month. */
export function durationFigures(stats: { totalDuration?: number; monthDuration?: number } | undefined): Figure[] {
  return [
    stats ? figure('total', formatHms(stats.totalDuration ?? 0), 'total') : dash('total', 'total'),
    stats?.monthDuration ? figure('month', formatHms(stats.monthDuration), 'this month') : dash('month', 'this month'),
  ];
}

export function earningsFigure(stats: ProjectStats | undefined): Figure {
  return hasEarned(stats?.earnings)
    ? figure('earned', formatCurrencyTotals(stats!.earnings), 'earned')
    : dash('earned', 'earned');
}

/** A statistics answer as a map; anything else is an empty map. */
export function asStatsMap<T>(answer: unknown): Record<string, T> {
  return answer && typeof answer === 'object' && !Array.isArray(answer) ? (answer as Record<string, T>) : {};
}
