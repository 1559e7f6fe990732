import { describe, expect, it } from 'vitest';
import { parseDate } from '@internationalized/date';
import { closedReason, dayOf, firstOfThisMonth, mondayOf, recentWeeks, weekBounds } from './weeks';

describe('weeks of the workspace zone', () => {
  it.each([
    ['2024-03-04T00:00:00Z', 'UTC', '2024-03-04'],
    ['2024-03-10T23:59:59Z', 'UTC', '2024-03-04'],
    ['2024-03-10T23:30:00Z', 'Europe/Prague', '2024-03-11'], // already Monday in Prague
    ['2024-03-04T03:00:00Z', 'America/New_York', '2024-02-26'], // still Sunday in New York
  ])('%s in %s belongs to the week of %s', (instant, zone, monday) =>
    expect(mondayOf(dayOf(instant, zone))).toBe(monday),
  );

  it('bounds a week by its local midnights, 167 hours across the spring change', () => {
    const [from, to] = weekBounds('2024-03-25', 'Europe/Prague');
    expect(new Date(from).toISOString()).toBe('2024-03-24T23:00:00.000Z');
    expect((to - from) / 3_600_000).toBe(167);
  });

  it('lists recent weeks newest first and locks last month from the first of this one', () => {
    expect(recentWeeks(parseDate('2024-03-06'), 3)).toEqual(['2024-03-04', '2024-02-26', '2024-02-19']);
    expect(firstOfThisMonth(parseDate('2024-03-06'))).toBe('2024-03-01');
  });
});

describe('closed periods', () => {
  const closed = { before: '2024-03-01', zone: 'Europe/Prague', weeks: ['2024-03-11'] };
  it.each([
    ['2024-02-29T22:59:00Z', 'Entries before 2024-03-01 are locked.'], // 23:59 on 29 February in Prague
    ['2024-02-29T23:00:00Z', null], // midnight of 1 March in Prague
    ['2024-03-13T09:00:00Z', 'This week is submitted for approval.'],
    ['2024-03-18T09:00:00Z', null],
    ['not a time', null],
  ])('an entry starting %s: %s', (start, reason) => expect(closedReason(start, closed)).toBe(reason));

  it('closes nothing without a date or weeks', () =>
    expect(closedReason('2000-01-01T00:00:00Z', { before: null, zone: 'UTC', weeks: [] })).toBeNull());
});
