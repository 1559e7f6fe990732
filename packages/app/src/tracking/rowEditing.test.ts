import { describe, expect, it } from 'vitest';
import {
  daysAcross,
  endInstant,
  leaveClock,
  leaveDuration,
  pickDate,
  ROW_PROBLEMS,
  rowTimes,
  startInstant,
} from './rowEditing';

// Europe/Prague, UTC+1 in March: 09:00:37 to 10:15:12 local on 9 March 2026.
const entry = { startTime: '2026-03-09T08:00:37.000Z', endTime: '2026-03-09T09:15:12.000Z', duration: 4475 };
const running = { startTime: '2026-03-09T08:00:37.000Z', endTime: null, duration: null };

describe('clock fields', () => {
  it.each([
    ['start 930: 09:30, seconds 0, end kept', 'start', '930', '09:30', true, '2026-03-09T08:30:00.000Z', entry.endTime],
    ['end 1100: 11:00, start seconds kept', 'end', '1100', '11:00', true, entry.startTime, '2026-03-09T10:00:00.000Z'],
    ['end earlier than start: restored', 'end', '0830', '10:15', false, entry.startTime, entry.endTime],
    ['end equal to start: restored', 'end', '09:00', '10:15', false, entry.startTime, entry.endTime],
    ['start after end: restored', 'start', '11:00', '09:00', false, entry.startTime, entry.endTime],
    ['unreadable start: restored', 'start', 'soon', '09:00', false, entry.startTime, entry.endTime],
    ['start 24:00: restored', 'start', '2400', '09:00', false, entry.startTime, entry.endTime],
    [
      'the same time again: nothing sent, seconds kept',
      'start',
      '9:00',
      '09:00',
      false,
      entry.startTime,
      entry.endTime,
    ],
  ] as const)('%s', (_name, side, text, shown, save, start, end) => {
    const result = leaveClock(rowTimes(entry), entry, side, text);
    expect(result.save).toBe(save);
    expect(side === 'start' ? result.times.startClock : result.times.endClock).toBe(shown);
    expect(startInstant(result.times)).toBe(start);
    expect(endInstant(result.times)).toBe(end);
  });

  it.each([
    ['end earlier than start', 'end', '0830', ROW_PROBLEMS.endBeforeStart],
    ['end equal to start', 'end', '09:00', ROW_PROBLEMS.endBeforeStart],
    ['start after end', 'start', '11:00', ROW_PROBLEMS.startAfterEnd],
    ['unreadable start', 'start', 'soon', ROW_PROBLEMS.clock],
    ['start 24:00', 'start', '2400', ROW_PROBLEMS.clock],
    ['a good time', 'end', '1100', undefined],
    ['the same time again', 'start', '9:00', undefined],
  ] as const)('%s says why beside the field', (_name, side, text, problem) => {
    expect(leaveClock(rowTimes(entry), entry, side, text).problem).toBe(problem);
  });

  it('a running entry takes any start and has no end', () => {
    const result = leaveClock(rowTimes(running), running, 'start', '2359');
    expect(result.save).toBe(true);
    expect(startInstant(result.times)).toBe('2026-03-09T22:59:00.000Z');
    expect(endInstant(result.times)).toBeNull();
  });

  it('edits of one side after a restored one keep the stored seconds', () => {
    const restored = leaveClock(rowTimes(entry), entry, 'end', '0800').times;
    expect(restored.endSeconds).toBe(12);
    expect(endInstant(restored)).toBe(entry.endTime);
  });
});

describe('dates', () => {
  it.each([
    ['end a day later', 'end', { year: 2026, month: 3, day: 10 }, true, '2026-03-10T09:15:12.000Z', 1],
    ['end before the start day', 'end', { year: 2026, month: 3, day: 8 }, false, entry.endTime, 0],
  ] as const)('%s', (_name, side, date, save, instant, days) => {
    const result = pickDate(rowTimes(entry), entry, side, date);
    expect(result.save).toBe(save);
    expect(endInstant(result.times)).toBe(instant);
    expect(daysAcross(result.times)).toBe(days);
  });

  // 23:00 on 8 March to 01:00 on 9 March, local.
  const overnight = { startTime: '2026-03-08T22:00:00.000Z', endTime: '2026-03-09T00:00:00.000Z', duration: 7200 };
  it.each([
    [
      'a one-day entry moved a day earlier keeps its length',
      entry,
      8,
      true,
      '2026-03-08T08:00:37.000Z',
      '2026-03-08T09:15:12.000Z',
    ],
    [
      'a one-day entry moved a day later keeps its length',
      entry,
      12,
      true,
      '2026-03-12T08:00:37.000Z',
      '2026-03-12T09:15:12.000Z',
    ],
    ['an overnight entry gets only its start day', overnight, 7, true, '2026-03-07T22:00:00.000Z', overnight.endTime],
    ['an overnight entry cannot start after its end day', overnight, 10, false, overnight.startTime, overnight.endTime],
  ] as const)('start date: %s', (_name, e, day, save, start, end) => {
    const result = pickDate(rowTimes(e), e, 'start', { year: 2026, month: 3, day });
    expect(result.save).toBe(save);
    expect([startInstant(result.times), endInstant(result.times)]).toEqual([start, end]);
  });
});

describe('the duration field', () => {
  it.each([
    ['1:30 moves the end', '1:30', true, '01:30:00', '2026-03-09T09:30:37.000Z'],
    ['seconds of the start carry over', '00:00:30', true, '00:00:30', '2026-03-09T08:01:07.000Z'],
    ['a length over midnight moves the end date', '20:00:00', true, '20:00:00', '2026-03-10T04:00:37.000Z'],
    ['0 restores', '0', false, '01:14:35', entry.endTime],
    ['no digits restores', 'abc', false, '01:14:35', entry.endTime],
    ['the same length again sends nothing', '1:14:35', false, '01:14:35', entry.endTime],
  ])('%s', (_name, text, save, shown, end) => {
    const result = leaveDuration(rowTimes(entry), entry, text);
    expect(result.save).toBe(save);
    expect(result.times.durationText).toBe(shown);
    expect(endInstant(result.times)).toBe(end);
  });

  it.each([
    ['0', ROW_PROBLEMS.zeroDuration],
    ['0m', ROW_PROBLEMS.zeroDuration],
    ['abc', ROW_PROBLEMS.duration],
    ['1:75', ROW_PROBLEMS.duration],
    ['1:30', undefined],
  ])('%s: the reason is %s', (text, problem) => {
    expect(leaveDuration(rowTimes(entry), entry, text).problem).toBe(problem);
  });

  it('an end day before the start day says why', () =>
    expect(pickDate(rowTimes(entry), entry, 'end', { year: 2026, month: 3, day: 8 }).problem).toBe(
      ROW_PROBLEMS.endBeforeStart,
    ));

  it('a length crossing midnight shows as the next day', () =>
    expect(daysAcross(leaveDuration(rowTimes(entry), entry, '20:00:00').times)).toBe(1));
});
