import { describe, expect, it } from 'vitest';
import { hourLabel, localInstant, monthCells, periodLabel, planRange, shiftPeriod, weekStartOf } from './dates';

const d = (year: number, month: number, day: number) => ({ year, month, day });

describe('the month grid', () => {
  it.each([
    // [year, month, leading, cells, first cell, last cell]
    [2021, 2, 0, 28, '2021-02-01', '2021-02-28'],
    [2026, 12, 1, 35, '2026-11-30', '2027-01-03'],
    [2026, 3, 6, 42, '2026-02-23', '2026-04-05'],
  ])('%i-%i: %i leading cells, %i cells', (year, month, leading, count, first, last) => {
    const cells = monthCells(year, month);
    expect(cells.length).toBe(count);
    expect(cells.findIndex((c) => c.isCurrentMonth)).toBe(leading);
    expect(cells[0]!.date).toBe(first);
    expect(cells.at(-1)!.date).toBe(last);
  });
});

describe('navigation', () => {
  it.each([
    ['month', d(2026, 1, 15), -1, d(2025, 12, 15)],
    ['month', d(2025, 12, 15), 1, d(2026, 1, 15)],
    ['month', d(2026, 1, 31), 1, d(2026, 2, 28)],
    ['month', d(2024, 3, 31), -1, d(2024, 2, 29)],
    ['week', d(2026, 12, 16), 1, d(2026, 12, 21)],
    ['week', d(2026, 12, 20), -1, d(2026, 12, 7)],
    ['day', d(2026, 12, 31), 1, d(2027, 1, 1)],
    ['day', d(2026, 3, 1), -1, d(2026, 2, 28)],
    ['day', d(2026, 3, 29), 1, d(2026, 3, 30)],
  ] as const)('%s from %o by %i', (view, from, step, to) => {
    expect(shiftPeriod(view, from, step)).toEqual(to);
  });

  it.each([
    ['2026-12-14', '2026-12-14'],
    ['2026-12-20', '2026-12-14'],
    ['2027-01-01', '2026-12-28'],
  ])('the week of %s starts on %s', (key, monday) => expect(weekStartOf(key)).toBe(monday));
});

describe('labels', () => {
  it.each([
    ['month', d(2026, 12, 14), 'December 2026'],
    ['week', d(2026, 12, 16), 'Dec 14 – 20, 2026'],
    ['week', d(2026, 12, 1), 'Nov 30 – Dec 6, 2026'],
    ['week', d(2026, 12, 29), 'Dec 28 – Jan 3, 2027'],
    ['day', d(2026, 12, 14), 'Mon, Dec 14, 2026'],
  ] as const)('%s of %o reads %s', (view, date, label) => {
    expect(periodLabel(view, date, 'en-US')).toBe(label);
  });

  it.each([
    [0, '12am'],
    [7, '7am'],
    [12, '12pm'],
    [22, '10pm'],
    [24, '12am'],
  ])('hour %i is %s', (h, label) => expect(hourLabel(h)).toBe(label));

  it('reads a local date and clock across the daylight-saving change', () => {
    expect(localInstant('2026-03-29', '09:00')).toBe('2026-03-29T07:00:00.000Z');
    expect(localInstant('2026-03-28', '09:00')).toBe('2026-03-28T08:00:00.000Z');
  });
});

describe('a new plan', () => {
  const at = (h: number, m: number, s = 0) => new Date(2026, 11, 14, h, m, s);
  it.each<[string, Date, string, string]>([
    ['late in the afternoon', at(16, 20), '16:30', '17:30'],
    ['on a quarter hour', at(16, 15), '16:15', '17:15'],
    ['a second past one', at(16, 15, 1), '16:30', '17:30'],
    ['before midnight', at(22, 50), '23:00', '23:59'],
    ['in the last minutes', at(23, 50), '23:00', '23:59'],
  ])('today, %s', (_, now, start, end) => {
    expect(planRange('2026-12-14', 9, now)).toEqual({ startTime: start, endTime: end });
  });

  it('starts at the given hour on another day', () => {
    expect(planRange('2026-12-15', 9, at(16, 20))).toEqual({ startTime: '09:00', endTime: '10:00' });
  });
});
