// The report filters: the range presets, the query sent to the service, the entry filter applied
// to its answer, and the figures recomputed from the filtered entries.
import type { TimeEntry } from '@/tracking/types';
import {
  seconds,
  type DayProjectRow,
  type DayTagRow,
  type DayTotal,
  type DetailedReport,
  type ProjectGroup,
  type TagGroup,
} from './types';

const pad2 = (n: number) => String(n).padStart(2, '0');

/** "YYYY-MM-DD" of a local calendar date. */
export function dayKey(date: Date): string {
  return `${date.getFullYear()}-${pad2(date.getMonth() + 1)}-${pad2(date.getDate())}`;
}

function parseDay(key: string): Date | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(key);
  if (!m) return null;
  const d = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
  return Number.isNaN(d.getTime()) ? null : d;
}

function addDays(date: Date, days: number): Date {
  return new Date(date.getFullYear(), date.getMonth(), date.getDate() + days);
}

export const RANGE_PRESETS = [
  ['Today', 'Yesterday', 'Last 7 days', 'Last 30 days'],
  ['This week', 'Last week', 'This month', 'Last month'],
  ['This year', 'Last year'],
] as const;
export type RangePreset = (typeof RANGE_PRESETS)[number][number];

/** First and last day of a preset, relative to today's local date. */
export function presetRange(preset: RangePreset, now: Date = new Date()): { from: string; to: string } {
  const today = new Date(now.getFullYear(), now.getMonth(), now.getDate());
  // Monday of this week; a Sunday belongs to the week that began six days earlier.
  const monday = addDays(today, -((today.getDay() + 6) % 7));
  const y = today.getFullYear();
  const m = today.getMonth();
  const range = (from: Date, to: Date) => ({ from: dayKey(from), to: dayKey(to) });
  switch (preset) {
    case 'Today':
      return range(today, today);
    case 'Yesterday':
      return range(addDays(today, -1), addDays(today, -1));
    case 'Last 7 days':
      return range(addDays(today, -6), today);
    case 'Last 30 days':
      return range(addDays(today, -29), today);
    case 'This week':
      return range(monday, today);
    case 'Last week':
      return range(addDays(monday, -7), addDays(monday, -1));
    case 'This month':
      return range(new Date(y, m, 1), today);
    case 'Last month':
      return range(new Date(y, m - 1, 1), new Date(y, m, 0));
    case 'This year':
      return range(new Date(y, 0, 1), today);
    case 'Last year':
      return range(new Date(y - 1, 0, 1), new Date(y - 1, 11, 31));
  }
}

/** The initial range: today minus 30 days to today. */
export function initialRange(now: Date = new Date()): { from: string; to: string } {
  const today = new Date(now.getFullYear(), now.getMonth(), now.getDate());
  return { from: dayKey(addDays(today, -30)), to: dayKey(today) };
}

/** `from` at 00:00:00.000 of the first day and `to` at 23:59:59.999 of the last, local time, in UTC. */
export function reportQuery(
  from: string,
  to: string,
  memberId?: string | null,
): { from?: string; to?: string; memberId?: string } {
  const first = parseDay(from);
  const last = parseDay(to);
  const query: { from?: string; to?: string; memberId?: string } = {};
  if (first) query.from = first.toISOString();
  if (last) query.to = new Date(last.getFullYear(), last.getMonth(), last.getDate(), 23, 59, 59, 999).toISOString();
  if (memberId) query.memberId = memberId;
  return query;
}

export interface EntryCriteria {
  projectIds?: readonly string[];
  /** Entries of the projects of these clients; `clientOf` names each project's client. */
  clientIds?: readonly string[];
  clientOf?: (projectId: string) => string | null | undefined;
  tagIds?: readonly string[];
  billable?: boolean | null;
  selectedIds?: readonly string[] | ReadonlySet<string>;
}

/** The entries that pass every criterion given, in their order. */
export function filterReportEntries<E extends TimeEntry>(entries: readonly E[], criteria: EntryCriteria): E[] {
  const projects = criteria.projectIds?.length ? new Set(criteria.projectIds) : null;
  const tags = criteria.tagIds?.length ? new Set(criteria.tagIds) : null;
  const clients = criteria.clientIds?.length ? new Set(criteria.clientIds) : null;
  const clientOf = criteria.clientOf ?? (() => null);
  const selectedList = criteria.selectedIds;
  const selected =
    selectedList && (selectedList instanceof Set ? selectedList.size : (selectedList as readonly string[]).length)
      ? new Set(selectedList)
      : null;
  const billable = criteria.billable ?? null;
  return entries.filter((e) => {
    if (projects && !(e.project && projects.has(e.project.id))) return false;
    if (clients && !(e.project && clients.has(clientOf(e.project.id) ?? ''))) return false;
    if (tags && !e.timeEntryTags.some((t) => tags.has(t.tag?.id ?? t.tagId ?? ''))) return false;
    if (billable !== null && (e.billable ?? true) !== billable) return false;
    if (selected && !selected.has(e.id)) return false;
    return true;
  });
}

/** Whole calendar days of a range, at least one, whether or not they hold entries. */
export function rangeDays(from: string, to: string): number {
  const first = parseDay(from);
  const last = parseDay(to);
  if (!first || !last) return 1;
  const end = new Date(last.getFullYear(), last.getMonth(), last.getDate() + 1).getTime();
  return Math.max(1, Math.ceil((end - first.getTime()) / 86_400_000));
}

// What an entry counts for in figures: its rounded duration while the report rounds.
const entrySeconds = (e: TimeEntry) => seconds(e.roundedDuration ?? e.duration);

function sortByTotal<T extends { totalDuration: number | string }>(groups: T[]): T[] {
  // Array.prototype.sort is stable: ties keep their order of first appearance.
  return groups.sort((a, b) => seconds(b.totalDuration) - seconds(a.totalDuration));
}

function sortByDateThenTotal<T extends { date: string; totalDuration: number | string }>(rows: T[]): T[] {
  return rows.sort((a, b) =>
    a.date !== b.date ? (a.date < b.date ? -1 : 1) : seconds(b.totalDuration) - seconds(a.totalDuration),
  );
}

/** Sum of the durations of the billable entries. */
export function billableSeconds(entries: readonly TimeEntry[]): number {
  return entries.reduce((sum, e) => sum + ((e.billable ?? true) ? entrySeconds(e) : 0), 0);
}

/** The by-day sums of the billable entries. */
export function billableByDay(entries: readonly TimeEntry[]): DayTotal[] {
  return byDayOf(entries.filter((e) => e.billable ?? true));
}

function byDayOf(entries: readonly TimeEntry[]): DayTotal[] {
  const days = new Map<string, number>();
  for (const e of entries) {
    const day = dayKey(new Date(e.startTime));
    days.set(day, (days.get(day) ?? 0) + entrySeconds(e));
  }
  return [...days.entries()]
    .sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0))
    .map(([date, totalDuration]) => ({ date, totalDuration }));
}

/** Every figure of the report, recomputed from the entries left by the filters. */
export function recomputeReport(entries: readonly TimeEntry[], from: string, to: string): DetailedReport {
  const total = entries.reduce((sum, e) => sum + entrySeconds(e), 0);
  const tracked = entries.reduce((sum, e) => sum + seconds(e.duration), 0);
  const projects = new Map<string, ProjectGroup>();
  const tags = new Map<string, TagGroup>();
  const dayProjects = new Map<string, DayProjectRow>();
  const dayTags = new Map<string, DayTagRow>();
  for (const e of entries) {
    const s = entrySeconds(e);
    const day = dayKey(new Date(e.startTime));
    const pid = e.project?.id ?? null;
    const pkey = pid ?? '';
    const p = projects.get(pkey) ?? {
      projectId: pid,
      projectName: e.project?.name ?? null,
      projectColor: e.project?.color ?? null,
      totalDuration: 0,
      entryCount: 0,
    };
    p.totalDuration = seconds(p.totalDuration) + s;
    p.entryCount += 1;
    projects.set(pkey, p);
    const dp = dayProjects.get(`${day}|${pkey}`) ?? {
      date: day,
      projectId: pid,
      projectName: e.project?.name ?? null,
      projectColor: e.project?.color ?? null,
      totalDuration: 0,
    };
    dp.totalDuration = seconds(dp.totalDuration) + s;
    dayProjects.set(`${day}|${pkey}`, dp);
    for (const link of e.timeEntryTags) {
      const tag = link.tag;
      const t = tags.get(tag.id) ?? {
        tagId: tag.id,
        tagName: tag.name,
        tagColor: tag.color,
        totalDuration: 0,
        entryCount: 0,
      };
      t.totalDuration = seconds(t.totalDuration) + s;
      t.entryCount += 1;
      tags.set(tag.id, t);
      const dt = dayTags.get(`${day}|${tag.id}`) ?? {
        date: day,
        tagId: tag.id,
        tagName: tag.name,
        tagColor: tag.color,
        totalDuration: 0,
      };
      dt.totalDuration = seconds(dt.totalDuration) + s;
      dayTags.set(`${day}|${tag.id}`, dt);
    }
  }
  return {
    summary: {
      totalDuration: total,
      trackedDuration: tracked,
      entryCount: entries.length,
      avgPerDay: Math.round(total / rangeDays(from, to)),
      earnings: [],
    },
    byProject: sortByTotal([...projects.values()]),
    byTag: sortByTotal([...tags.values()]),
    byDay: byDayOf(entries),
    byDayByProject: sortByDateThenTotal([...dayProjects.values()]),
    byDayByTag: sortByDateThenTotal([...dayTags.values()]),
    entries: [...entries],
  };
}

/** "{p}%" share of a group, 0 when the whole is 0. */
export function sharePercent(part: number | string, whole: number | string): number {
  const w = seconds(whole);
  return w > 0 ? Math.round((seconds(part) / w) * 100) : 0;
}

/** Time of one client's projects in a report; no id: projects without a client and entries without a project. */
export interface ClientGroup {
  clientId: string | null;
  clientName: string;
  totalDuration: number;
  entryCount: number;
}

/**
 * The per-project figures summed per client of their projects, as the service sums them: largest
 * first, ties in order of first appearance, "No client" for the rest.
 */
export function byClientOf(
  byProject: readonly ProjectGroup[],
  clientOf: (projectId: string) => { id: string; name: string } | null,
): ClientGroup[] {
  const groups = new Map<string, ClientGroup>();
  for (const p of byProject) {
    const client = p.projectId ? clientOf(p.projectId) : null;
    const key = client?.id ?? '';
    const g = groups.get(key) ?? {
      clientId: client?.id ?? null,
      clientName: client?.name ?? 'No client',
      totalDuration: 0,
      entryCount: 0,
    };
    g.totalDuration += seconds(p.totalDuration);
    g.entryCount += p.entryCount;
    groups.set(key, g);
  }
  return sortByTotal([...groups.values()]);
}
