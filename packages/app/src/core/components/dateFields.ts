// The typed-date rules of the date picker: three digit-only fields (day, month, year) that are
// taken as a date only when together they name a real calendar day.

const pad2 = (n: number) => String(n).padStart(2, '0');

export interface DateFields {
  day: string;
  month: string;
  year: string;
}

/** Keeps the digits of what was typed, at most `max` of them. */
export function digitsOnly(text: string, max: number): string {
  return text.replace(/\D/g, '').slice(0, max);
}

/** The three fields of a value "YYYY-MM-DD"; all empty when there is no value. */
export function splitDate(value: string | null | undefined): DateFields {
  if (!value) return { day: '', month: '', year: '' };
  const [year = '', month = '', day = ''] = value.split('-');
  return { day, month, year };
}

function daysInMonth(year: number, month: number): number {
  // Day 0 of the next month is the last day of this one; a Date keeps leap years right.
  return new Date(Date.UTC(year, month, 0)).getUTCDate();
}

/**
 * The value "YYYY-MM-DD" the fields name, or null when they do not name a real day: every part
 * non-zero, a four-digit year, a month 1–12 and a day within that month of that year.
 */
export function takeDateFields({ day, month, year }: DateFields): string | null {
  if (!/^\d{4}$/.test(year) || !/^\d{1,2}$/.test(month) || !/^\d{1,2}$/.test(day)) return null;
  const [d, m, y] = [Number(day), Number(month), Number(year)];
  if (d === 0 || m === 0 || y === 0) return null;
  if (m > 12 || d > daysInMonth(y, m)) return null;
  return `${year}-${pad2(m)}-${pad2(d)}`;
}

/** Keys that separate the parts of a date: never typed, they move on to the next field. */
export const DATE_SEPARATORS = ['/', '-', '.'];

export type DatePart = 'day' | 'month' | 'year';

const FORWARD: Record<DatePart, DatePart | null> = { day: 'month', month: 'year', year: null };
const BACK: Record<DatePart, DatePart | null> = { day: null, month: 'day', year: 'month' };
export const PART_LENGTH: Record<DatePart, number> = { day: 2, month: 2, year: 4 };

/** After a field changed to `clean`: where the focus goes, and whether the fields are taken. */
export function afterTyping(part: DatePart, clean: string): { focus: DatePart | null; take: boolean } {
  if (part === 'year') return { focus: null, take: clean.length === 4 };
  return { focus: clean.length === 2 ? FORWARD[part] : null, take: true };
}

export type KeyAction =
  { kind: 'take-and-close' } | { kind: 'focus'; part: DatePart } | { kind: 'swallow' } | { kind: 'none' };

/** What a key pressed in a field does; "swallow" keeps a separator from being typed. */
export function keyAction(part: DatePart, key: string, fieldText: string): KeyAction {
  if (key === 'Enter') return { kind: 'take-and-close' };
  if (DATE_SEPARATORS.includes(key)) {
    const next = FORWARD[part];
    return next ? { kind: 'focus', part: next } : { kind: 'swallow' };
  }
  if (key === 'Backspace' && fieldText === '') {
    const previous = BACK[part];
    if (previous) return { kind: 'focus', part: previous };
  }
  return { kind: 'none' };
}
