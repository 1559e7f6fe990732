import { describe, expect, it } from 'vitest';
import { alertsFromField, budgetAmountFromField, budgetAmountToField, budgetBar, type BudgetUsage } from './budget';

const usage = (u: Partial<BudgetUsage>): BudgetUsage => ({
  used: 0,
  limit: 0,
  percent: 0,
  remaining: 0,
  period: 'total',
  periodStart: null,
  ...u,
});

describe('the budget bar', () => {
  it.each([
    [
      'hours in total',
      'hours',
      usage({ used: 45000, limit: 144000, percent: 31.3, remaining: 99000 }),
      '12h 30m of 40h',
      '27h 30m left',
      'fine',
      '',
    ],
    [
      'hours this month, amber at 80',
      'hours',
      usage({ used: 117000, limit: 144000, percent: 81.3, remaining: 27000, period: 'month' }),
      '32h 30m of 40h',
      '7h 30m left this month',
      'near',
      'Nearly used',
    ],
    [
      'exactly used',
      'hours',
      usage({ used: 7200, limit: 7200, percent: 100, remaining: 0 }),
      '2h of 2h',
      'Nothing left',
      'over',
      'Used up',
    ],
    [
      'overrun',
      'hours',
      usage({ used: 9000, limit: 7200, percent: 125, remaining: -1800 }),
      '2h 30m of 2h',
      '30m over',
      'over',
      'Used up',
    ],
    [
      'money',
      'money',
      usage({ used: 125000, limit: 400000, percent: 31.3, remaining: 275000 }),
      '$1,250 of $4,000',
      '$2,750 left',
      'fine',
      '',
    ],
  ] as const)('%s', (_, kind, u, usedText, leftText, tone, toneText) => {
    const bar = budgetBar({ kind }, u, 'USD');
    expect(bar.usedText).toBe(usedText);
    expect(bar.leftText).toBe(leftText);
    expect(bar.tone).toBe(tone);
    expect(bar.toneText).toBe(toneText);
    expect(bar.fill).toBeLessThanOrEqual(100);
  });
});

describe('the budget form', () => {
  it.each([
    ['hours', '40', 144000],
    ['hours', '7,5', 27000],
    ['money', '4000', 400000],
    ['money', '12.34', 1234],
    ['hours', '0', null],
    ['hours', '-3', null],
    ['money', 'ten', null],
  ] as const)('reads %s "%s"', (kind, text, amount) => {
    expect(budgetAmountFromField(kind, text)).toBe(amount);
    if (amount !== null) expect(budgetAmountFromField(kind, budgetAmountToField(kind, amount))).toBe(amount);
  });

  it.each([
    ['50, 80, 100', [50, 80, 100]],
    ['100 50 50%', [50, 100]],
    ['', []],
    ['0', null],
    ['abc', null],
  ] as const)('reads alerts "%s"', (text, alerts) => {
    expect(alertsFromField(text)).toEqual(alerts);
  });
});
