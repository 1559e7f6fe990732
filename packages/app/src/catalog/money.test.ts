import { describe, expect, it } from 'vitest';
import { amountProblem, amountToMinorUnits, currencySymbol, formatRate, formatRateDate, todayUtc } from './money';

describe('amount entry', () => {
  it.each([
    ['12.345', 1235],
    ['123.45', 12345],
    ['1.005', 101],
    ['0.01', 1],
    ['50', 5000],
    [' 7.5 ', 750],
    [19.99, 1999],
    ['0', null],
    ['0.00', null],
    ['0.004', null],
    ['', null],
    ['   ', null],
    ['abc', null],
    ['12,5', null],
    ['-5', null],
    ['Infinity', null],
    [null, null],
  ])('%j sends %j', (text, minor) => {
    expect(amountToMinorUnits(text)).toBe(minor);
  });
});

describe('rate texts', () => {
  it.each([
    [12345, 'CZK', 'Kč123.45/hr'],
    [5000, 'USD', '$50.00/hr'],
    [1, 'EUR', '€0.01/hr'],
    [990, 'GBP', 'GBP9.90/hr'],
  ])('%i %s reads %s', (rate, currency, text) => {
    expect(formatRate(rate, currency)).toBe(text);
  });

  it('shows other codes as themselves', () => {
    expect(currencySymbol('JPY')).toBe('JPY');
  });

  it('shows the calendar date of a rate without shifting it', () => {
    expect(formatRateDate('2025-03-09', 'en-US')).toBe('Mar 9, 2025');
    expect(formatRateDate('2025-01-01', 'en-US')).toBe('Jan 1, 2025');
  });

  it('starts new forms on the UTC date, the day before just after midnight east of UTC', () => {
    // 00:30 on 1 March in Prague is still 28 February in UTC.
    expect(todayUtc(new Date('2026-02-28T23:30:00Z'))).toBe('2026-02-28');
  });
});

describe('why an amount is not a rate', () => {
  it.each([
    ['', 'Enter an hourly rate'],
    ['abc', 'Enter a number such as 12.50'],
    ['-5', 'A rate cannot be negative'],
    ['0', 'A rate must be above zero'],
    ['0.001', 'A rate must be at least 0.01'],
    ['1e300', 'This rate is too large'],
    ['12.34', null],
    [12, null],
  ])('%j: %s', (typed, problem) => {
    expect(amountProblem(typed)).toBe(problem);
  });
});
