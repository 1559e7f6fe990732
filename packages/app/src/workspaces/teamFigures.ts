// Figures of the team overview. Durations arrive as seconds, possibly as numeric text.

export interface MemberHours {
  userId: string;
  name: string;
  hoursToday: number | string;
  hoursWeek: number | string;
  hoursMonth: number | string;
  activeTimer: boolean;
}

export interface ActiveTimer {
  userId: string;
  userName: string;
  projectName?: string | null;
  projectColor?: string | null;
  description?: string | null;
  startTime: string;
}

export interface ProjectHours {
  projectId: string | null;
  projectName: string | null;
  projectColor: string | null;
  memberCount: number;
  total: number | string;
}

export interface TeamDashboard {
  hoursToday: number | string;
  hoursWeek: number | string;
  hoursMonth: number | string;
  memberBreakdown: MemberHours[];
  activeTimers: ActiveTimer[];
  dailyTrends: { date: string; total: number | string }[];
  projectBreakdown: ProjectHours[];
}

export const emptyDashboard = (): TeamDashboard => ({
  hoursToday: 0,
  hoursWeek: 0,
  hoursMonth: 0,
  memberBreakdown: [],
  activeTimers: [],
  dailyTrends: [],
  projectBreakdown: [],
});

export const MISSING_COLOR = '#94a3b8';
export const NO_PROJECT = 'No project';

function seconds(value: number | string | null | undefined): number {
  const n = Number(value);
  return Number.isFinite(n) ? n : 0;
}

/** Hours and minutes, the one form of the page's figures: "1h 30m", "2h 0m", "59m", "0m". */
export function hoursFigure(value: number | string): string {
  const total = Math.max(0, Math.floor(seconds(value)));
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  return h > 0 ? `${h}h ${m}m` : `${m}m`;
}

/** As `hoursFigure`, with "—" for nothing (table cells). */
export function durationFigure(value: number | string): string {
  return Math.floor(seconds(value)) <= 0 ? '—' : hoursFigure(value);
}

/** Whole seconds since the start as "HH:MM:SS"; a start in the future reads 00:00:00. */
export function elapsedClock(startTime: string, now: number): string {
  const started = new Date(startTime).getTime();
  const total = Number.isFinite(started) ? Math.max(0, Math.floor((now - started) / 1000)) : 0;
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${pad(Math.floor(total / 3600))}:${pad(Math.floor((total % 3600) / 60))}:${pad(total % 60)}`;
}

/** Members by this week's time, highest first; equal ones keep the order received. */
export function membersByWeek(members: readonly MemberHours[]): MemberHours[] {
  return members
    .map((m, i) => ({ m, i }))
    .sort((a, b) => seconds(b.m.hoursWeek) - seconds(a.m.hoursWeek) || a.i - b.i)
    .map(({ m }) => m);
}

/** A member's week bar: per cent of the largest week, rounded. */
export function weekBarPercent(member: MemberHours, members: readonly MemberHours[]): number {
  const largest = Math.max(1, ...members.map((m) => seconds(m.hoursWeek)));
  return Math.round((seconds(member.hoursWeek) / largest) * 100);
}

/** A project's bar: per cent of all projects' time this month, rounded. */
export function projectBarPercent(project: ProjectHours, projects: readonly ProjectHours[]): number {
  const sum = projects.reduce((acc, p) => acc + seconds(p.total), 0) || 1;
  return Math.round((seconds(project.total) / sum) * 100);
}

const WEEKDAYS = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'];

export function localDateKey(day: Date): string {
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${day.getFullYear()}-${pad(day.getMonth() + 1)}-${pad(day.getDate())}`;
}

export interface TrendColumn {
  key: string;
  weekday: string;
  total: number;
  /** Bar height in per cent of the drawing area. */
  percent: number;
  today: boolean;
}

/**
 * Seven columns from six days ago to today. Heights are measured against the largest day of
 * the whole trend, so days outside the week still set the scale; any time at all shows 4 %.
 */
export function trendColumns(trends: TeamDashboard['dailyTrends'], now: Date): TrendColumn[] {
  const byDay = new Map(trends.map((t) => [t.date, seconds(t.total)]));
  const largest = Math.max(1, ...trends.map((t) => seconds(t.total)));
  const columns: TrendColumn[] = [];
  for (let back = 6; back >= 0; back--) {
    const day = new Date(now.getFullYear(), now.getMonth(), now.getDate() - back);
    const key = localDateKey(day);
    const total = byDay.get(key) ?? 0;
    const percent = total > 0 ? Math.max(4, (total / largest) * 100) : 0;
    columns.push({ key, weekday: WEEKDAYS[day.getDay()]!, total, percent, today: back === 0 });
  }
  return columns;
}
