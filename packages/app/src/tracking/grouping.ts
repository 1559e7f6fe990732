import type { EntryLink, TimeEntry } from './types';
import { tagIdsOf } from './types';

export interface EntryGroup {
  /** What the members have in common (description, project, tags, billable, links). */
  key: string;
  entries: TimeEntry[];
  duration: number;
  earliestStart: string;
  /** The latest end among the members that ended; null while none has. */
  latestEnd: string | null;
  /** The member ids joined by ",": changes whenever the membership does. */
  stableKey: string;
}

export interface DayBlock {
  /** Local day "YYYY-MM-DD". */
  dayKey: string;
  /** Start of the day's first entry. */
  date: string;
  total: number;
  groups: EntryGroup[];
}

const pad2 = (n: number) => String(n).padStart(2, '0');

/** The local calendar day "YYYY-MM-DD" of an instant. */
export function localDayKey(instant: string): string {
  const d = new Date(instant);
  return `${d.getFullYear()}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}`;
}

const linkText = (l: EntryLink) => [l.instanceId ?? '', l.externalIssueId ?? '', l.activityId ?? ''].join(':');

/** Entries with the same key fold into one row. */
export function groupKey(entry: TimeEntry): string {
  return JSON.stringify([
    entry.description ?? '',
    entry.projectId ?? '',
    [...tagIdsOf(entry)].sort(),
    entry.billable ?? true,
    (entry.links ?? []).map(linkText).sort(),
  ]);
}

/**
 * Day blocks in the order of their first entry, each with its like entries folded together. The
 * service's day total replaces the sum of the shown entries, so a day cut by the page boundary
 * still shows all of its time.
 */
export function groupByDay(entries: readonly TimeEntry[], dailyTotals: Readonly<Record<string, number>>): DayBlock[] {
  const days = new Map<string, { block: DayBlock; groups: Map<string, EntryGroup> }>();
  for (const entry of entries) {
    const dayKey = localDayKey(entry.startTime);
    let day = days.get(dayKey);
    if (!day) {
      day = { block: { dayKey, date: entry.startTime, total: 0, groups: [] }, groups: new Map() };
      days.set(dayKey, day);
    }
    const duration = entry.duration ?? 0;
    day.block.total += duration;
    const key = groupKey(entry);
    let group = day.groups.get(key);
    if (!group) {
      group = { key, entries: [], duration: 0, earliestStart: entry.startTime, latestEnd: null, stableKey: '' };
      day.groups.set(key, group);
      day.block.groups.push(group);
    }
    group.entries.push(entry);
    group.duration += duration;
    if (Date.parse(entry.startTime) < Date.parse(group.earliestStart)) group.earliestStart = entry.startTime;
    if (entry.endTime && (!group.latestEnd || Date.parse(entry.endTime) > Date.parse(group.latestEnd)))
      group.latestEnd = entry.endTime;
  }
  return [...days.values()].map(({ block }) => {
    for (const group of block.groups) group.stableKey = group.entries.map((e) => e.id).join(',');
    const serviceTotal = dailyTotals[block.dayKey];
    return typeof serviceTotal === 'number' ? { ...block, total: serviceTotal } : block;
  });
}
