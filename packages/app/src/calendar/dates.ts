// Calendar dates as "YYYY-MM-DD" keys of the local calendar, and the page's navigation rules.

export interface SelectedDate {
  year: number;
  /** 1 to 12 */
  month: number;
  day: number;
}

const pad2 = (n: number) => String(n).padStart(2, '0');

export function dateKey(year: number, month: number, day: number): string {
  return `${String(year).padStart(4, '0')}-${pad2(month)}-${pad2(day)}`;
}

export function keyOf(d: SelectedDate): string {
  return dateKey(d.year, d.month, d.day);
}

export function parseKey(key: string): SelectedDate {
  const [y, m, d] = key.split('-').map(Number);
  return { year: y!, month: m!, day: d! };
}

export function localKey(date: Date): string {
  return dateKey(date.getFullYear(), date.getMonth() + 1, date.getDate());
}

export function todaySelected(now: Date = new Date()): SelectedDate {
  return { year: now.getFullYear(), month: now.getMonth() + 1, day: now.getDate() };
}

/** Local noon of a date: far from every daylight-saving switch, so day arithmetic stays exact. */
function noon(key: string): Date {
  const { year, month, day } = parseKey(key);
  return new Date(year, month - 1, day, 12);
}

export function addDays(key: string, days: number): string {
  const d = noon(key);
  d.setDate(d.getDate() + days);
  return localKey(d);
}

export function daysInMonth(year: number, month: number): number {
  return new Date(year, month, 0).getDate();
}

/** Monday = 0 … Sunday = 6. */
export function weekdayIndex(key: string): number {
  return (noon(key).getDay() + 6) % 7;
}

/** The Monday on or before the date. */
export function weekStartOf(key: string): string {
  return addDays(key, -weekdayIndex(key));
}

/** The month moves by `delta`; a day the new month lacks becomes its last day. */
export function shiftMonth(d: SelectedDate, delta: number): SelectedDate {
  const index = d.year * 12 + (d.month - 1) + delta;
  const year = Math.floor(index / 12);
  const month = (index % 12) + 1;
  return { year, month, day: Math.min(d.day, daysInMonth(year, month)) };
}

export function shiftPeriod(view: 'month' | 'week' | 'day', d: SelectedDate, direction: 1 | -1): SelectedDate {
  if (view === 'month') return shiftMonth(d, direction);
  if (view === 'week') return parseKey(addDays(weekStartOf(keyOf(d)), 7 * direction));
  return parseKey(addDays(keyOf(d), direction));
}

/** The period label in the given locale (the system's when absent). */
export function periodLabel(view: 'month' | 'week' | 'day', d: SelectedDate, locale?: string): string {
  if (view === 'month')
    return new Intl.DateTimeFormat(locale, { month: 'long', year: 'numeric' }).format(
      new Date(d.year, d.month - 1, 1, 12),
    );
  if (view === 'day')
    return new Intl.DateTimeFormat(locale, {
      weekday: 'short',
      month: 'short',
      day: 'numeric',
      year: 'numeric',
    }).format(noon(keyOf(d)));
  const start = noon(weekStartOf(keyOf(d)));
  const end = noon(addDays(weekStartOf(keyOf(d)), 6));
  const monthDay = new Intl.DateTimeFormat(locale, { month: 'short', day: 'numeric' });
  const sameMonth = start.getMonth() === end.getMonth() && start.getFullYear() === end.getFullYear();
  const endText = sameMonth ? String(end.getDate()) : monthDay.format(end);
  return `${monthDay.format(start)} – ${endText}, ${end.getFullYear()}`;
}

export interface MonthCell {
  date: string;
  day: number;
  isCurrentMonth: boolean;
}

/** The month grid's cells: leading days of the month before, the month, trailing days after. */
export function monthCells(year: number, month: number): MonthCell[] {
  const first = dateKey(year, month, 1);
  const leading = weekdayIndex(first);
  const cells: MonthCell[] = [];
  for (let i = leading; i > 0; i--) {
    const key = addDays(first, -i);
    cells.push({ date: key, day: parseKey(key).day, isCurrentMonth: false });
  }
  const n = daysInMonth(year, month);
  for (let day = 1; day <= n; day++) cells.push({ date: dateKey(year, month, day), day, isCurrentMonth: true });
  const last = dateKey(year, month, n);
  for (let i = 1; cells.length % 7 !== 0; i++) {
    const key = addDays(last, i);
    cells.push({ date: key, day: parseKey(key).day, isCurrentMonth: false });
  }
  return cells;
}

/** A local date and clock time ("HH:MM") as a UTC ISO 8601 instant. */
export function localInstant(date: string, clock: string, seconds = 0, ms = 0): string {
  const { year, month, day } = parseKey(date);
  const [h, m] = clock.split(':').map(Number);
  return new Date(year, month - 1, day, h!, m!, seconds, ms).toISOString();
}

/** "12am", "7am", "12pm", "10pm". */
export function hourLabel(hour: number): string {
  if (hour === 0 || hour === 24) return '12am';
  if (hour === 12) return '12pm';
  return hour < 12 ? `${hour}am` : `${hour - 12}pm`;
}

/** "HH:00" of the hour, and of the hour after it (at most 23). */
export function hourRange(startHour: number): { startTime: string; endTime: string } {
  return { startTime: `${pad2(startHour)}:00`, endTime: `${pad2(Math.min(startHour + 1, 23))}:00` };
}

/**
 * The hour a new plan of `date` starts with: for today the next quarter hour from now (planning
 * late in the afternoon starts then, not in the morning, and at most at 23:00), for any other day
 * `startHour`. The block lasts an hour, up to 23:59.
 */
export function planRange(
  date: string,
  startHour: number,
  now: Date = new Date(),
): { startTime: string; endTime: string } {
  if (date !== localKey(now)) return hourRange(startHour);
  const minute = now.getHours() * 60 + now.getMinutes() + (now.getSeconds() || now.getMilliseconds() ? 1 : 0);
  const start = Math.min(Math.ceil(minute / 15) * 15, 23 * 60);
  const end = Math.min(start + 60, 23 * 60 + 59);
  const clock = (m: number) => `${pad2(Math.floor(m / 60))}:${pad2(m % 60)}`;
  return { startTime: clock(start), endTime: clock(end) };
}
