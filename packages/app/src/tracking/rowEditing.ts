// The editing rules of an entry row: the row keeps its own copies of the times and writes them
// back only when they make a valid entry. Every function is pure: it takes the row's state and
// gives the next one with whether to save.
import {
  formatDuration,
  joinDateTime,
  parseDurationInput,
  parseTimeInput,
  secondsOfInstant,
  toTimeInput,
  type CalendarDay,
} from '@/core/format';
import type { TimeEntry } from './types';

export type Side = 'start' | 'end';

export interface RowTimes {
  startClock: string;
  endClock: string;
  startSeconds: number;
  endSeconds: number;
  startDate: CalendarDay;
  endDate: CalendarDay | null;
  durationText: string;
}

export interface EditResult {
  times: RowTimes;
  save: boolean;
  /** Why the typed value was not taken, to show beside the field; absent when nothing is wrong. */
  problem?: string;
}

export const ROW_PROBLEMS = {
  clock: 'Enter a time such as 09:30',
  endBeforeStart: 'End must be after start',
  startAfterEnd: 'Start must be before end',
  duration: 'Enter a duration such as 1:30, 45m or 1h 30m',
  zeroDuration: 'Duration must be more than zero',
} as const;

type EntryTimes = Pick<TimeEntry, 'startTime' | 'endTime' | 'duration'>;

function dayOf(instant: string): CalendarDay {
  const d = new Date(instant);
  return { year: d.getFullYear(), month: d.getMonth() + 1, day: d.getDate() };
}

const pad2 = (n: number) => String(n).padStart(2, '0');

export function rowTimes(entry: EntryTimes): RowTimes {
  return {
    startClock: toTimeInput(entry.startTime),
    endClock: entry.endTime ? toTimeInput(entry.endTime) : '',
    startSeconds: secondsOfInstant(entry.startTime),
    endSeconds: entry.endTime ? secondsOfInstant(entry.endTime) : 0,
    startDate: dayOf(entry.startTime),
    endDate: entry.endTime ? dayOf(entry.endTime) : null,
    durationText: formatDuration(entry.duration ?? 0),
  };
}

export function startInstant(t: RowTimes): string | null {
  return joinDateTime(t.startDate, `${t.startClock}:${pad2(t.startSeconds)}`);
}

export function endInstant(t: RowTimes): string | null {
  if (!t.endDate) return null;
  return joinDateTime(t.endDate, `${t.endClock}:${pad2(t.endSeconds)}`);
}

/** An entry with an end must end after it starts. */
function inOrder(t: RowTimes, entry: EntryTimes): boolean {
  if (!entry.endTime) return true;
  const start = startInstant(t);
  const end = endInstant(t);
  return !!start && !!end && Date.parse(end) > Date.parse(start);
}

function restoreSide(t: RowTimes, entry: EntryTimes, side: Side): RowTimes {
  const fresh = rowTimes(entry);
  return side === 'start'
    ? { ...t, startClock: fresh.startClock, startSeconds: fresh.startSeconds }
    : { ...t, endClock: fresh.endClock, endSeconds: fresh.endSeconds };
}

/** A clock field was left with `text` typed in it. */
export function leaveClock(t: RowTimes, entry: EntryTimes, side: Side, text: string): EditResult {
  const clock = parseTimeInput(text);
  if (clock === null) return { times: restoreSide(t, entry, side), save: false, problem: ROW_PROBLEMS.clock };
  // Only focus passed through (or the same time typed again): the stored seconds stay and
  // nothing is sent.
  if (clock === (side === 'start' ? t.startClock : t.endClock)) return { times: t, save: false };
  const next: RowTimes =
    side === 'start' ? { ...t, startClock: clock, startSeconds: 0 } : { ...t, endClock: clock, endSeconds: 0 };
  if (!inOrder(next, entry))
    return {
      times: restoreSide(next, entry, side),
      save: false,
      problem: side === 'start' ? ROW_PROBLEMS.startAfterEnd : ROW_PROBLEMS.endBeforeStart,
    };
  return { times: next, save: true };
}

/** A day was picked in the start or end calendar. */
export function pickDate(t: RowTimes, entry: EntryTimes, side: Side, date: CalendarDay): EditResult {
  // An entry within one day moves as a whole to another start day: its length stays. One that
  // already spans days gets only its start day changed.
  const moveWhole = side === 'start' && daysAcross(t) === 0 && t.endDate !== null;
  const next: RowTimes =
    side === 'start' ? { ...t, startDate: date, endDate: moveWhole ? date : t.endDate } : { ...t, endDate: date };
  if (!inOrder(next, entry))
    return {
      times: t,
      save: false,
      problem: side === 'start' ? ROW_PROBLEMS.startAfterEnd : ROW_PROBLEMS.endBeforeStart,
    };
  return { times: next, save: true };
}

/** The duration field was left: the end moves to start plus the typed length. */
export function leaveDuration(t: RowTimes, entry: EntryTimes, text: string): EditResult {
  const seconds = parseDurationInput(text);
  const restored = { ...t, durationText: formatDuration(entry.duration ?? 0) };
  if (seconds === null) return { times: restored, save: false, problem: ROW_PROBLEMS.duration };
  if (seconds <= 0) return { times: restored, save: false, problem: ROW_PROBLEMS.zeroDuration };
  const durationText = formatDuration(seconds);
  if (durationText === t.durationText) return { times: t, save: false };
  const start = startInstant(t);
  if (!start) return { times: restored, save: false };
  const end = new Date(Date.parse(start) + seconds * 1000).toISOString();
  return {
    times: {
      ...t,
      durationText,
      endClock: toTimeInput(end),
      endSeconds: secondsOfInstant(end),
      endDate: dayOf(end),
    },
    save: true,
  };
}

/** Whole days between the start's and the end's calendar dates ("+1d" after the end field). */
export function daysAcross(t: RowTimes): number {
  if (!t.endDate) return 0;
  const start = Date.UTC(t.startDate.year, t.startDate.month - 1, t.startDate.day);
  const end = Date.UTC(t.endDate.year, t.endDate.month - 1, t.endDate.day);
  return Math.round((end - start) / 86_400_000);
}
