import { describe, expect, it } from 'vitest';
import {
  countOf,
  formatBillableDuration,
  formatCurrency,
  formatCurrencyTotals,
  formatDate,
  formatDuration,
  formatHms,
  formatTime,
  isLightColor,
  isToday,
  joinDateTime,
  secondsOfInstant,
  toCalendarDate,
  toTimeInput,
} from './index';

// Intl inserts narrow no-break spaces in some locales; compare with plain spaces.
const plain = (text: string | undefined) => text?.replace(/[\u00a0\u202f]/g, ' ');

describe('countOf', () => {
  it.each([
    [0, 'member', undefined, '0 members'],
    [1, 'member', undefined, '1 member'],
    [2, 'member', undefined, '2 members'],
    [1, 'entry', 'entries', '1 entry'],
    [12, 'entry', 'entries', '12 entries'],
  ])('%i %s', (count, singular, plural, text) => {
    expect(countOf(count, singular, plural)).toBe(text);
  });
});

describe('formatHms', () => {
  it.each([
    [0, '0m'],
    [45, '45s'],
    [59, '59s'],
    [65, '1m 5s'],
    [3600, '1h 0m'],
    [3605, '1h 5s'],
    [3900, '1h 5m'],
    [3661, '1h 1m 1s'],
    [7200, '2h 0m'],
    [360000, '100h 0m'],
    [-5, '0m'],
    [Number.NaN, '0m'],
  ])('%s seconds → %s', (seconds, text) => expect(formatHms(seconds)).toBe(text));
});

describe('formatDuration', () => {
  it.each([
    [0, '00:00:00'],
    [5, '00:00:05'],
    [3661, '01:01:01'],
    [86399, '23:59:59'],
    [360000, '100:00:00'],
    [360000 + 62, '100:01:02'],
  ])('%s seconds → %s', (seconds, text) => expect(formatDuration(seconds)).toBe(text));
});

describe('formatBillableDuration', () => {
  it.each([
    [0, undefined],
    [-1, undefined],
    [5400, '1h 30m billable'],
    [45, '45s billable'],
  ])('%s seconds → %s', (seconds, text) => expect(formatBillableDuration(seconds)).toBe(text));
});

describe('formatCurrency', () => {
  it.each([
    [0, 'CZK', '0 Kč'],
    [123450, 'CZK', '1 234,5 Kč'],
    [250, 'EUR', '2,5 €'],
    [100000, 'EUR', '1.000 €'],
    [250, 'USD', '$2.5'],
    [199, 'GBP', '£1.99'],
    [12345, 'JPY', '¥123.45'],
    [-1500, 'USD', '-$15'],
  ])('%s minor units of %s → %s', (amount, currency, text) =>
    expect(plain(formatCurrency(amount, currency))).toBe(text),
  );

  it('defaults to Czech crowns', () => expect(plain(formatCurrency(5000))).toBe('50 Kč'));

  it('never throws on a code the platform rejects', () =>
    expect(formatCurrency(150, 'not a code')).toBe('1.5 not a code'));
});

describe('formatCurrencyTotals', () => {
  it.each([
    ['absent list', undefined, '0 Kč'],
    ['empty list', [], '0 Kč'],
    ['only zero totals', [{ total: 0, currency: 'EUR' }], '0 Kč'],
    [
      'zero crowns and euros',
      [
        { total: 0, currency: 'CZK' },
        { total: 500, currency: 'EUR' },
      ],
      '5 €',
    ],
    [
      'several currencies in order',
      [
        { total: 150000, currency: 'CZK' },
        { total: -100, currency: 'USD' },
        { total: 1050, currency: 'USD' },
      ],
      '1 500 Kč + $10.5',
    ],
  ])('%s', (_name, totals, text) => expect(plain(formatCurrencyTotals(totals))).toBe(text));
});

describe('isLightColor', () => {
  it.each([
    ['#ffffff', true],
    ['#000000', false],
    ['#fff', false],
    ['#ffff00', true],
    ['#3b82f6', false],
    // 0.299·160 + 0.587·160 + 0.114·160 is exactly 160, which counts as dark.
    ['#a0a0a0', false],
    ['#a1a1a1', true],
    ['FFFFFF', true],
    ['#zzzzzz', false],
  ])('%s → %s', (color, light) => expect(isLightColor(color)).toBe(light));
});

describe('local date and time helpers (Europe/Prague)', () => {
  it('formats clock times in the given locale', () => {
    expect(formatTime('2026-03-09T08:05:00Z', 'en-GB')).toBe('09:05');
    expect(plain(formatTime('2026-03-09T20:05:00Z', 'en-US'))).toBe('09:05 PM');
  });

  it('formats dates with short weekday, month and day', () => {
    expect(formatDate('2026-03-09T08:05:00Z', 'en-US')).toBe('Mon, Mar 9');
    // 23:30 UTC on the 9th is already the 10th in Prague.
    expect(formatDate('2026-03-09T23:30:00Z', 'en-GB')).toBe('Tue 10 Mar');
  });

  it('gives empty texts for unreadable instants', () => {
    expect(formatTime('not a date')).toBe('');
    expect(formatDate('not a date')).toBe('');
    expect(toTimeInput('not a date')).toBe('');
  });

  it.each([
    ['2026-03-09T23:30:00Z', true],
    ['2026-03-10T22:59:59Z', true],
    ['2026-03-10T23:00:00Z', false],
    ['2026-03-09T22:59:59Z', false],
    ['garbage', false],
  ])('isToday(%s) on 10 March local → %s', (instant, today) =>
    expect(isToday(instant, new Date('2026-03-10T12:00:00Z'))).toBe(today),
  );

  it('converts instants to local clock text, seconds and calendar date', () => {
    const instant = '2026-07-01T22:04:37.250Z';
    expect(toTimeInput(instant)).toBe('00:04');
    expect(secondsOfInstant(instant)).toBe(37);
    expect(toCalendarDate(instant)?.toString()).toBe('2026-07-02');
    expect(toCalendarDate('nope')).toBeNull();
  });

  it.each([
    ['winter', { year: 2026, month: 1, day: 15 }, '09:30', '2026-01-15T08:30:00.000Z'],
    ['summer with seconds', { year: 2026, month: 7, day: 15 }, '09:30:15', '2026-07-15T07:30:15.000Z'],
    ['before the spring change', { year: 2026, month: 3, day: 29 }, '01:30', '2026-03-29T00:30:00.000Z'],
    ['after the spring change', { year: 2026, month: 3, day: 29 }, '03:30', '2026-03-29T01:30:00.000Z'],
    ['before the autumn change', { year: 2026, month: 10, day: 25 }, '01:30', '2026-10-24T23:30:00.000Z'],
    ['after the autumn change', { year: 2026, month: 10, day: 25 }, '12:00', '2026-10-25T11:00:00.000Z'],
    ['midnight', { year: 2026, month: 12, day: 31 }, '00:00', '2026-12-30T23:00:00.000Z'],
  ])('joinDateTime %s', (_name, date, clock, iso) => expect(joinDateTime(date, clock)).toBe(iso));

  it.each(['', '25:00', '12:60', 'noon', '12:00:61'])('joinDateTime rejects the clock text %j', (clock) =>
    expect(joinDateTime({ year: 2026, month: 1, day: 1 }, clock)).toBeNull(),
  );

  it('round-trips a calendar date and clock text through an instant', () => {
    const iso = joinDateTime({ year: 2026, month: 3, day: 29 }, '03:07:09')!;
    expect(toCalendarDate(iso)?.toString()).toBe('2026-03-29');
    expect(toTimeInput(iso)).toBe('03:07');
    expect(secondsOfInstant(iso)).toBe(9);
  });
});
