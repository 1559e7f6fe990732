import { describe, expect, it } from 'vitest';
import { afterTyping, digitsOnly, keyAction, splitDate, takeDateFields } from './dateFields';

describe('taking the typed date fields', () => {
  it.each([
    ['an ordinary day', '9', '3', '2026', '2026-03-09'],
    ['two-digit parts', '31', '12', '2026', '2026-12-31'],
    ['31 April', '31', '4', '2026', null],
    ['30 April', '30', '04', '2026', '2026-04-30'],
    ['29 February of a leap year', '29', '2', '2024', '2024-02-29'],
    ['29 February of a common year', '29', '2', '2026', null],
    ['29 February 2000 (leap by the 400 rule)', '29', '02', '2000', '2000-02-29'],
    ['29 February 1900 (not leap by the 100 rule)', '29', '02', '1900', null],
    ['month 13', '1', '13', '2026', null],
    ['a two-digit year', '1', '1', '26', null],
    ['a zero day', '0', '5', '2026', null],
    ['a zero month', '5', '00', '2026', null],
    ['year 0000', '1', '1', '0000', null],
    ['an empty day', '', '5', '2026', null],
    ['a day only', '1', '', '', null],
  ])('%s', (_name, day, month, year, value) => expect(takeDateFields({ day, month, year })).toBe(value));

  it('keeps the year as typed', () =>
    expect(takeDateFields({ day: '1', month: '1', year: '0999' })).toBe('0999-01-01'));
});

describe('date field helpers', () => {
  it.each([
    ['1/', 2, '1'],
    ['a1b2c3', 2, '12'],
    ['20266', 4, '2026'],
    ['--', 2, ''],
  ])('digitsOnly(%j, %s) → %j', (text, max, clean) => expect(digitsOnly(text, max)).toBe(clean));

  it('splits a value into its fields, and no value into empty ones', () => {
    expect(splitDate('2026-03-09')).toEqual({ day: '09', month: '03', year: '2026' });
    expect(splitDate('')).toEqual({ day: '', month: '', year: '' });
  });
});

describe('moving between the date fields', () => {
  it.each([
    ['day', '1', { focus: null, take: true }],
    ['day', '12', { focus: 'month', take: true }],
    ['month', '4', { focus: null, take: true }],
    ['month', '04', { focus: 'year', take: true }],
    ['year', '202', { focus: null, take: false }],
    ['year', '2026', { focus: null, take: true }],
  ] as const)('typing into %s gives %j', (part, clean, next) => expect(afterTyping(part, clean)).toEqual(next));

  it.each([
    ['day', 'Enter', '1', { kind: 'take-and-close' }],
    ['day', '/', '1', { kind: 'focus', part: 'month' }],
    ['day', '-', '', { kind: 'focus', part: 'month' }],
    ['month', '.', '3', { kind: 'focus', part: 'year' }],
    ['year', '/', '20', { kind: 'swallow' }],
    ['month', 'Backspace', '', { kind: 'focus', part: 'day' }],
    ['year', 'Backspace', '', { kind: 'focus', part: 'month' }],
    ['day', 'Backspace', '', { kind: 'none' }],
    ['month', 'Backspace', '3', { kind: 'none' }],
    ['day', '5', '', { kind: 'none' }],
  ] as const)('%s field, key %j with %j typed → %j', (part, key, text, action) =>
    expect(keyAction(part, key, text)).toEqual(action),
  );

  it('a 1 then a slash in the day field leaves 1 there and names no date yet', () => {
    expect(keyAction('day', '/', '1')).toEqual({ kind: 'focus', part: 'month' });
    expect(takeDateFields({ day: '1', month: '', year: '' })).toBeNull();
  });
});
