import { describe, expect, it } from 'vitest';
import {
  clampThreshold,
  createReminderChecker,
  defaultNotificationSettings,
  parseStoredSettings,
} from './reminderCheck';

const on = { ...defaultNotificationSettings, enabled: true };
const minute = 60_000;

function clockAt(start: Date) {
  let t = start.getTime();
  return { now: () => t, advance: (ms: number) => (t += ms), set: (d: Date) => (t = d.getTime()) };
}

/** Runs the checker every minute for `minutes`, answering the titles shown with their minute. */
function runMinutes(
  checker: ReturnType<typeof createReminderChecker>,
  clock: ReturnType<typeof clockAt>,
  minutes: number,
  running: (m: number) => boolean,
  settings = on,
) {
  const shown: string[] = [];
  for (let m = 1; m <= minutes; m++) {
    clock.advance(minute);
    for (const r of checker.check(settings, running(m))) shown.push(`${m} ${r.title}`);
  }
  return shown;
}

describe('idle reminder', () => {
  it('repeats every threshold while nothing runs, with the threshold in its text', () => {
    const clock = clockAt(new Date(2026, 2, 2, 9, 0));
    const checker = createReminderChecker(clock.now);
    expect(runMinutes(checker, clock, 61, () => false)).toEqual(['30 Timer idle', '60 Timer idle']);
    clock.advance(30 * minute);
    expect(checker.check(on, false)).toEqual([
      { title: 'Timer idle', body: "You haven't tracked time in 30 minutes." },
    ]);
  });

  it.each([
    ['a running timer', () => true, on],
    ['reminders off', () => false, { ...on, enabled: false }],
    ['threshold 0', () => false, { ...on, idleThreshold: 0 }],
  ])('never shows with %s', (_name, running, settings) => {
    const clock = clockAt(new Date(2026, 2, 2, 9, 0));
    const checker = createReminderChecker(clock.now);
    expect(runMinutes(checker, clock, 200, running, settings)).toEqual([]);
  });

  it('counts from the end of the last run', () => {
    const clock = clockAt(new Date(2026, 2, 2, 9, 0));
    const checker = createReminderChecker(clock.now);
    expect(runMinutes(checker, clock, 50, (m) => m <= 20)).toEqual(['50 Timer idle']);
  });
});

describe('end-of-workday reminder', () => {
  const workday = { ...on, idleThreshold: 0 };

  it('shows once between 18:00 and 18:02 with a timer running, and again the next day', () => {
    const clock = clockAt(new Date(2026, 2, 2, 17, 55));
    const checker = createReminderChecker(clock.now);
    const firstDay = runMinutes(checker, clock, 10, () => true, workday);
    expect(firstDay).toEqual(['5 End of workday']);
    // Both the minute hook and the interval may check inside the window: still one reminder.
    clock.set(new Date(2026, 2, 2, 18, 1, 30));
    expect(checker.check(workday, true)).toEqual([]);
    clock.set(new Date(2026, 2, 3, 17, 59));
    expect(runMinutes(checker, clock, 3, () => true, workday)).toEqual(['1 End of workday']);
  });

  it.each([
    ['started at 18:05', new Date(2026, 2, 2, 18, 5), () => true],
    ['no timer at 18:00, one started at 18:01', new Date(2026, 2, 2, 17, 58), (m: number) => m >= 3],
  ])('shows nothing when %s', (_name, start, running) => {
    const clock = clockAt(start);
    const checker = createReminderChecker(clock.now);
    expect(runMinutes(checker, clock, 10, running, workday)).toEqual([]);
  });

  it('an empty end of workday switches it off', () => {
    const clock = clockAt(new Date(2026, 2, 2, 17, 58));
    const checker = createReminderChecker(clock.now);
    expect(runMinutes(checker, clock, 5, () => true, { ...workday, endOfWorkday: '' })).toEqual([]);
  });
});

describe('settings', () => {
  it.each([
    [200, 120],
    [3, 5],
    [45, 45],
    [47.4, 47],
    [Number.NaN, null],
    [null, null],
  ])('threshold %s stores %s', (typed, stored) => expect(clampThreshold(typed)).toBe(stored));

  it.each([
    [null, defaultNotificationSettings],
    ['{bad', defaultNotificationSettings],
    ['{"enabled":true}', { ...defaultNotificationSettings, enabled: true }],
    ['{"idleThreshold":60,"endOfWorkday":""}', { ...defaultNotificationSettings, idleThreshold: 60, endOfWorkday: '' }],
    ['{"idleThreshold":"x","enabled":"yes"}', defaultNotificationSettings],
  ])('stored %s reads as the defaults with its fields laid over', (raw, expected) => {
    expect(parseStoredSettings(raw)).toEqual(expected);
  });
});
