// What the dashboard, the goal cards and the streak banner show, computed from the service's
// numbers: labels, percentages and the week's bars. Every text here is shown as written.
import { formatBillableDuration, formatCurrency, formatHms } from '@/core/format';
import { dayKey } from '@/reports/filters';
import { seconds, type Seconds } from '@/reports/types';
import type { Goal, GoalType, GoalWithProgress, ProjectHours } from './types';

export const MILESTONES = [3, 7, 14, 30, 60, 90, 180, 365] as const;
export const NO_PROJECT_COLOR = '#94a3b8';
export const NO_SCOPE_COLOR = '#888';

const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? '' : 's'}`;

export function isPlain(g: Pick<Goal, 'projectId' | 'tagId' | 'billable'>): boolean {
  return !g.projectId && !g.tagId && !g.billable;
}
export function isBillableOnly(g: Pick<Goal, 'projectId' | 'tagId' | 'billable'>): boolean {
  return !g.projectId && !g.tagId && g.billable === true;
}
export function isScoped(g: Pick<Goal, 'projectId' | 'tagId'>): boolean {
  return !!g.projectId || !!g.tagId;
}

/** The plain goal of a type: the first one that is active and counts all time. */
export function plainGoal<G extends Goal>(goals: readonly G[], type: GoalType): G | undefined {
  return goals.find((g) => g.type === type && g.active !== false && isPlain(g));
}
export function billableGoal<G extends Goal>(goals: readonly G[], type: GoalType): G | undefined {
  return goals.find((g) => g.type === type && g.active !== false && isBillableOnly(g));
}

/** Per cent of the target reached, to the nearest integer (may pass 100). */
export function progressPercent(current: number, target: number): number {
  return target > 0 ? Math.round((current / target) * 100) : 0;
}
export function barPercent(current: number, target: number): number {
  return Math.min(100, progressPercent(current, target));
}

export function streakValue(streak: number): string {
  return plural(streak, 'day');
}

export function streakSubtitle(streak: number, longest: number, isNewPersonalBest: boolean): string | undefined {
  if (isNewPersonalBest && streak > 0) return 'New personal best!';
  const next = MILESTONES.find((m) => m > streak);
  if (streak > 0 && next !== undefined) return `${plural(next - streak, 'day')} to ${next}-day milestone`;
  if (longest > streak) return `Best: ${longest} days`;
  return undefined;
}

export interface WeekBar {
  label: string;
  date: string;
  value: number;
  isToday: boolean;
}

const WEEKDAYS = ['Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat', 'Sun'];

/** The seven local days of the week holding `today`, Monday first. */
export function weekBars(dailyHours: readonly { date: string; total: Seconds }[], today: Date): WeekBar[] {
  const totals = new Map(dailyHours.map((d) => [d.date, seconds(d.total)]));
  const sinceMonday = (today.getDay() + 6) % 7;
  const todayKey = dayKey(today);
  return WEEKDAYS.map((label, i) => {
    const date = dayKey(new Date(today.getFullYear(), today.getMonth(), today.getDate() - sinceMonday + i));
    return { label, date, value: totals.get(date) ?? 0, isToday: date === todayKey };
  });
}

export function isPerfectWeek(bars: readonly WeekBar[]): boolean {
  return bars.length === 7 && bars.every((b) => b.value > 0);
}

/** "Today" and "This week" cards: the goal line when there is a plain goal, else billable time. */
export function periodSubtitle(goal: GoalWithProgress | undefined, billable: number): string | undefined {
  if (goal) return `${barPercent(goal.currentSeconds, goal.targetSeconds)}% of ${formatHms(goal.targetSeconds)} goal`;
  return formatBillableDuration(billable);
}

export function earningsLines(earnings: readonly { currency: string; total: Seconds }[]): string[] {
  const lines = earnings.filter((e) => seconds(e.total) > 0).map((e) => formatCurrency(seconds(e.total), e.currency));
  return lines.length ? lines : [formatCurrency(0, 'CZK')];
}

export interface ProjectRow {
  rank: number;
  key: string;
  name: string;
  color: string;
  seconds: number;
  share: number;
}

/** Top projects in the order given; shares are of the listed rows' sum. */
export function projectRows(projects: readonly ProjectHours[]): ProjectRow[] {
  const sum = projects.reduce((acc, p) => acc + seconds(p.total), 0);
  return projects.map((p, i) => ({
    rank: i + 1,
    key: p.projectId ?? `none-${i}`,
    name: p.projectName || 'No project',
    color: p.projectColor || NO_PROJECT_COLOR,
    seconds: seconds(p.total),
    share: sum > 0 ? Math.round((seconds(p.total) / sum) * 100) : 0,
  }));
}

// Streak banner

export function celebrationDue(streak: number, isNewPersonalBest: boolean): boolean {
  return streak >= 3 && ((MILESTONES as readonly number[]).includes(streak) || isNewPersonalBest);
}

/** Local storage key remembering that this banner was closed. */
export function celebrationKey(streak: number, isNewPersonalBest: boolean): string {
  return `streak-celebration-dismissed-${isNewPersonalBest ? 'pb-' : ''}${streak}`;
}

export function celebrationTitle(streak: number, isNewPersonalBest: boolean): string {
  return isNewPersonalBest ? `New personal best: ${streak}-day streak!` : `${streak}-day streak!`;
}

export function celebrationText(streak: number, isNewPersonalBest: boolean): string {
  if (isNewPersonalBest) return "You've never tracked this many days in a row before.";
  if (streak >= 365) return 'A full year of consistency!';
  if (streak >= 180) return 'Half a year of dedication!';
  if (streak >= 90) return 'Three months strong!';
  if (streak >= 30) return 'A whole month — incredible!';
  if (streak >= 14) return 'Two weeks of solid work!';
  if (streak >= 7) return 'A full week — keep it up!';
  return 'Building momentum!';
}

// Goal cards

const byType = (a: Goal, b: Goal) => (a.type === b.type ? 0 : a.type === 'daily' ? -1 : 1);

export function progressGroups<G extends GoalWithProgress>(goals: readonly G[]) {
  return {
    plain: goals.filter(isPlain).sort(byType),
    billable: goals.filter(isBillableOnly).sort(byType),
    scoped: goals.filter(isScoped).sort(byType),
  };
}

export function scopedSummary(n: number): string {
  return `${n} scoped ${n === 1 ? 'goal' : 'goals'}`;
}

export function scopeName(g: Goal): string {
  return (g.projectId ? g.projectName : g.tagName) || 'Unknown';
}
export function scopeColor(g: Goal): string {
  return g.projectColor || g.tagColor || NO_SCOPE_COLOR;
}

/** Seconds for a typed number of hours; nothing for an empty field or a value not above zero. */
/**
 * Why typed hours cannot be a goal, or null when they can (or when the field is empty: nothing
 * to save). `unreadable` is the field's own verdict on text that is no number at all.
 */
export function goalHoursProblem(hours: number | null, max: number, unreadable = false): string | null {
  if (unreadable) return 'Enter a number of hours';
  if (hours === null) return null;
  if (!Number.isFinite(hours) || hours <= 0) return 'Enter hours above zero';
  if (hours > max) return `A goal can be at most ${max} hours`;
  return null;
}

export function targetFromHours(hours: number | null | undefined): number | null {
  if (hours === null || hours === undefined || !Number.isFinite(hours) || hours <= 0) return null;
  return Math.round(hours * 3600);
}

/** The goal of the same type and scope is replaced; otherwise the saved goal is appended. */
export function replaceGoal(goals: readonly Goal[], saved: Goal): Goal[] {
  const same = (g: Goal) =>
    g.type === saved.type &&
    (g.projectId ?? null) === (saved.projectId ?? null) &&
    (g.tagId ?? null) === (saved.tagId ?? null) &&
    (g.billable ?? null) === (saved.billable ?? null);
  const at = goals.findIndex(same);
  if (at < 0) return [...goals, saved];
  const out = goals.slice();
  out[at] = saved;
  return out;
}
