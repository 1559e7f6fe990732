import { describe, expect, it } from 'vitest';
import {
  barPercent,
  goalHoursProblem,
  celebrationDue,
  celebrationKey,
  celebrationText,
  celebrationTitle,
  earningsLines,
  isPerfectWeek,
  periodSubtitle,
  plainGoal,
  progressPercent,
  projectRows,
  replaceGoal,
  scopedSummary,
  streakSubtitle,
  streakValue,
  targetFromHours,
  weekBars,
} from './figures';
import type { Goal, GoalWithProgress } from './types';

const goal = (over: Partial<GoalWithProgress>): GoalWithProgress => ({
  id: 'g',
  type: 'daily',
  targetSeconds: 3600,
  active: true,
  projectId: null,
  tagId: null,
  billable: null,
  currentSeconds: 0,
  ...over,
});

describe('streak card', () => {
  it.each([
    [0, 0, false, '0 days', undefined],
    [0, 5, false, '0 days', 'Best: 5 days'],
    [1, 1, true, '1 day', 'New personal best!'],
    [2, 9, false, '2 days', '1 day to 3-day milestone'],
    [6, 9, false, '6 days', '1 day to 7-day milestone'],
    [7, 7, true, '7 days', 'New personal best!'],
    [8, 20, false, '8 days', '6 days to 14-day milestone'],
    [400, 500, false, '400 days', 'Best: 500 days'],
    [400, 400, false, '400 days', undefined],
  ])('streak %i, longest %i, best %s', (streak, longest, best, value, subtitle) => {
    expect(streakValue(streak)).toBe(value);
    expect(streakSubtitle(streak, longest, best)).toBe(subtitle);
  });
});

describe('goal percentages', () => {
  it.each([
    [0, 3600, 0, 0],
    [1800, 3600, 50, 50],
    [43200, 28800, 150, 100],
    [36000, 28800, 125, 100],
    [1, 3 * 3600, 0, 0],
    [100, 0, 0, 0],
  ])('%i of %i seconds', (current, target, percent, bar) => {
    expect(progressPercent(current, target)).toBe(percent);
    expect(barPercent(current, target)).toBe(bar);
  });

  it('the period cards show the plain goal, else billable time', () => {
    const goals = [goal({ billable: true, targetSeconds: 60 }), goal({ targetSeconds: 28800, currentSeconds: 36000 })];
    expect(periodSubtitle(plainGoal(goals, 'daily'), 100)).toBe('100% of 8h 0m goal');
    const billableOnly = [goal({ billable: true })];
    expect(plainGoal(billableOnly, 'daily')).toBeUndefined();
    expect(periodSubtitle(plainGoal(billableOnly, 'daily'), 5400)).toBe('1h 30m billable');
    expect(periodSubtitle(undefined, 0)).toBeUndefined();
    expect(plainGoal([goal({ active: false })], 'daily')).toBeUndefined();
  });

  it.each([
    [7.5, 27000],
    [0, null],
    [-1, null],
    [null, null],
    [Number.NaN, null],
    [0.5, 1800],
    [30, 108000],
  ])('%s hours saves %s seconds', (hours, target) => {
    expect(targetFromHours(hours)).toBe(target);
  });

  it('a save replaces the goal of the same type and scope, else appends', () => {
    const list: Goal[] = [goal({ id: 'a' }), goal({ id: 'b', type: 'weekly', billable: true })];
    const replaced = replaceGoal(list, goal({ id: 'c', type: 'weekly', billable: true, targetSeconds: 7200 }));
    expect(replaced.map((g) => g.id)).toEqual(['a', 'c']);
    const appended = replaceGoal(list, goal({ id: 'd', projectId: 'p' }));
    expect(appended.map((g) => g.id)).toEqual(['a', 'b', 'd']);
  });

  it.each([
    [1, '1 scoped goal'],
    [2, '2 scoped goals'],
  ])('%i scoped', (n, text) => expect(scopedSummary(n)).toBe(text));
});

describe('week', () => {
  // Wednesday 9 December 2026.
  const wednesday = new Date(2026, 11, 9, 15, 0);
  const all = ['2026-12-07', '2026-12-08', '2026-12-09', '2026-12-10', '2026-12-11', '2026-12-12', '2026-12-13'];

  it('runs Monday to Sunday and marks today; a Sunday belongs to the week before', () => {
    const bars = weekBars([{ date: '2026-12-09', total: '3600' }], wednesday);
    expect(bars.map((b) => b.label)).toEqual(['Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat', 'Sun']);
    expect(bars.map((b) => b.date)).toEqual(all);
    expect(bars.map((b) => b.value)).toEqual([0, 0, 3600, 0, 0, 0, 0]);
    expect(bars.filter((b) => b.isToday).map((b) => b.date)).toEqual(['2026-12-09']);
    expect(weekBars([], new Date(2026, 11, 13, 23, 0))[0]!.date).toBe('2026-12-07');
  });

  it.each([
    ['every day, future days included', all, true],
    ['Sunday still empty', all.slice(0, 6), false],
    ['nothing', [], false],
  ])('"Perfect week!": %s', (_name, days, perfect) => {
    const bars = weekBars(
      days.map((date) => ({ date, total: 60 })),
      wednesday,
    );
    expect(isPerfectWeek(bars)).toBe(perfect);
  });
});

describe('money and projects', () => {
  it('earnings show non-zero currencies, else nothing earned in CZK', () => {
    expect(earningsLines([{ currency: 'EUR', total: 0 }])).toEqual(earningsLines([]));
    expect(earningsLines([])).toHaveLength(1);
    expect(
      earningsLines([
        { currency: 'EUR', total: 1200 },
        { currency: 'USD', total: 0 },
      ]),
    ).toHaveLength(1);
  });

  it('shares are of the listed rows and the order is kept', () => {
    const rows = projectRows([
      { projectId: 'a', projectName: 'A', projectColor: '#111111', total: '7200' },
      { projectId: null, projectName: null, projectColor: null, total: 3600 },
      { projectId: 'c', projectName: 'C', projectColor: '#333333', total: 3600 },
    ]);
    expect(rows.map((r) => [r.rank, r.name, r.share])).toEqual([
      [1, 'A', 50],
      [2, 'No project', 25],
      [3, 'C', 25],
    ]);
    expect(rows[1]!.color).toBe('#94a3b8');
    expect(projectRows([{ projectId: 'a', projectName: 'A', projectColor: null, total: 0 }])[0]!.share).toBe(0);
  });
});

describe('streak banner', () => {
  it.each([
    [2, false, false, ''],
    [3, false, true, 'streak-celebration-dismissed-3'],
    [5, false, false, ''],
    [5, true, true, 'streak-celebration-dismissed-pb-5'],
    [6, true, true, 'streak-celebration-dismissed-pb-6'],
    [7, false, true, 'streak-celebration-dismissed-7'],
    [14, false, true, 'streak-celebration-dismissed-14'],
  ])('streak %i, best %s', (streak, best, due, key) => {
    expect(celebrationDue(streak, best)).toBe(due);
    if (due) expect(celebrationKey(streak, best)).toBe(key);
  });

  it.each([
    [3, false, '3-day streak!', 'Building momentum!'],
    [7, false, '7-day streak!', 'A full week — keep it up!'],
    [14, false, '14-day streak!', 'Two weeks of solid work!'],
    [30, false, '30-day streak!', 'A whole month — incredible!'],
    [90, false, '90-day streak!', 'Three months strong!'],
    [180, false, '180-day streak!', 'Half a year of dedication!'],
    [365, false, '365-day streak!', 'A full year of consistency!'],
    [12, true, 'New personal best: 12-day streak!', "You've never tracked this many days in a row before."],
  ])('%i days', (streak, best, title, text) => {
    expect(celebrationTitle(streak, best)).toBe(title);
    expect(celebrationText(streak, best)).toBe(text);
  });
});

describe('why typed hours are not a goal', () => {
  it.each([
    [null, 24, false, null],
    [-3, 24, false, 'Enter hours above zero'],
    [0, 24, false, 'Enter hours above zero'],
    [25, 24, false, 'A goal can be at most 24 hours'],
    [168, 168, false, null],
    [null, 24, true, 'Enter a number of hours'],
    [7.5, 24, false, null],
  ])('%j of at most %i (unreadable: %s)', (hours, max, unreadable, problem) => {
    expect(goalHoursProblem(hours, max, unreadable)).toBe(problem);
  });
});
