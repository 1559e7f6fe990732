// Local dates of the workspace's zone: the Monday-first weeks members submit, and what of the
// past is closed to them.
import { fromDate, getDayOfWeek, parseDate, toCalendarDate, type CalendarDate } from '@internationalized/date';
import type { ApprovalStatus } from './types';

export const SUBMITTED_TEXT = 'This week is submitted for approval.';

export function lockedText(date: string): string {
  return `Entries before ${date} are locked.`;
}

/** The local day of an instant in a zone. */
export function dayOf(instant: Date | string, zone: string): CalendarDate {
  return toCalendarDate(fromDate(new Date(instant), zone));
}

/** The Monday of the week holding a day, as YYYY-MM-DD. */
export function mondayOf(day: CalendarDate): string {
  // en-GB weeks start on Monday: its day of week counts from Monday as 0.
  return day.subtract({ days: getDayOfWeek(day, 'en-GB') }).toString();
}

/** The instant a local day begins in the zone. */
export function startOfDay(key: string, zone: string): number {
  return parseDate(key).toDate(zone).getTime();
}

/** The instants a week covers in the zone: [Monday 00:00, next Monday 00:00). */
export function weekBounds(monday: string, zone: string): [number, number] {
  return [startOfDay(monday, zone), startOfDay(parseDate(monday).add({ weeks: 1 }).toString(), zone)];
}

/** The Sunday ending the week of a Monday. */
export function sundayOf(monday: string): string {
  return parseDate(monday).add({ days: 6 }).toString();
}

/** The last `count` weeks up to the one holding `today`, newest first. */
export function recentWeeks(today: CalendarDate, count: number): string[] {
  const monday = parseDate(mondayOf(today));
  return Array.from({ length: count }, (_, i) => monday.subtract({ weeks: i }).toString());
}

/** The first day of the month holding `today`: locking before it closes last month. */
export function firstOfThisMonth(today: CalendarDate): string {
  return today.set({ day: 1 }).toString();
}

export interface ClosedPeriods {
  /** The first local day still open (the workspace's effective lock), or null. */
  before: string | null;
  zone: string;
  /** Mondays of the person's submitted or approved weeks. */
  weeks: readonly string[];
}

/** Why an entry starting then cannot be changed by its member, or null when it can. */
export function closedReason(start: string, closed: ClosedPeriods): string | null {
  const at = Date.parse(start);
  if (Number.isNaN(at)) return null;
  if (closed.before && at < startOfDay(closed.before, closed.zone)) return lockedText(closed.before);
  if (closed.weeks.length && closed.weeks.includes(mondayOf(dayOf(start, closed.zone)))) return SUBMITTED_TEXT;
  return null;
}

/** Weeks that close their member's entries. */
export function closesWeek(status: ApprovalStatus): boolean {
  return status === 'pending' || status === 'approved';
}

export const STATUS_LABELS: Record<ApprovalStatus | 'open', string> = {
  open: 'Not submitted',
  pending: 'Submitted',
  approved: 'Approved',
  rejected: 'Rejected',
  withdrawn: 'Withdrawn',
};
