import { CalendarDate } from '@internationalized/date';

/** An instant as the service sends it (ISO 8601) or as a date value. */
export type Instant = string | number | Date;

function toDate(instant: Instant): Date | null {
  const date = instant instanceof Date ? new Date(instant.getTime()) : new Date(instant);
  return Number.isNaN(date.getTime()) ? null : date;
}

const pad2 = (n: number) => String(n).padStart(2, '0');

// Building a formatter is far costlier than using one, and long lists format hundreds of
// instants: one formatter per locale and form is kept.
const TIME_FORM: Intl.DateTimeFormatOptions = { hour: '2-digit', minute: '2-digit' };
const DATE_FORM: Intl.DateTimeFormatOptions = { weekday: 'short', month: 'short', day: 'numeric' };
const formatters = new Map<string, Intl.DateTimeFormat>();
function formatter(locale: string | undefined, form: 'time' | 'date'): Intl.DateTimeFormat {
  const key = `${form}|${locale ?? ''}`;
  let f = formatters.get(key);
  if (!f) {
    f = new Intl.DateTimeFormat(locale, form === 'time' ? TIME_FORM : DATE_FORM);
    formatters.set(key, f);
  }
  return f;
}

/** Local clock time, two-digit hour and minute, 24- or 12-hour as the locale has it. */
export function formatTime(instant: Instant, locale?: string): string {
  const date = toDate(instant);
  if (!date) return '';
  return formatter(locale, 'time').format(date);
}

/** Local date with short weekday, short month and day number, e.g. "Mon, Mar 9". */
export function formatDate(instant: Instant, locale?: string): string {
  const date = toDate(instant);
  if (!date) return '';
  return formatter(locale, 'date').format(date);
}

/** Whether the instant falls on today's local calendar day. */
export function isToday(instant: Instant, now: Date = new Date()): boolean {
  const date = toDate(instant);
  return (
    !!date &&
    date.getFullYear() === now.getFullYear() &&
    date.getMonth() === now.getMonth() &&
    date.getDate() === now.getDate()
  );
}

/** The local clock text "HH:MM" of an instant ("" when it cannot be read). */
export function toTimeInput(instant: Instant): string {
  const date = toDate(instant);
  return date ? `${pad2(date.getHours())}:${pad2(date.getMinutes())}` : '';
}

/** The local seconds (0–59) of an instant. */
export function secondsOfInstant(instant: Instant): number {
  return toDate(instant)?.getSeconds() ?? 0;
}

/** The local calendar date of an instant, or null when it cannot be read. */
export function toCalendarDate(instant: Instant): CalendarDate | null {
  const date = toDate(instant);
  return date ? new CalendarDate(date.getFullYear(), date.getMonth() + 1, date.getDate()) : null;
}

export interface CalendarDay {
  year: number;
  month: number;
  day: number;
}

const CLOCK = /^(\d{1,2}):(\d{2})(?::(\d{2}))?$/;

/**
 * The UTC instant (ISO 8601) of a local date and clock time "HH:MM" or "HH:MM:SS". The offset is
 * the one in force at that very date and time, so days of a daylight-saving change come out right.
 * Null when the clock text cannot be read.
 */
export function joinDateTime(date: CalendarDay, clock: string): string | null {
  const match = CLOCK.exec(clock.trim());
  if (!match) return null;
  const [h, m, s] = [Number(match[1]), Number(match[2]), Number(match[3] ?? 0)];
  if (h > 23 || m > 59 || s > 59) return null;
  return new Date(date.year, date.month - 1, date.day, h, m, s, 0).toISOString();
}
