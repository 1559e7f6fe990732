import { describe, expect, it } from 'vitest';
import { afterNameInput, afterSlugInput, isValidSlug, slugFromName, type SlugState } from './slug';
import { capitalized, expiryText, initialOf, otherRoles, roleArticle } from './invitationTexts';
import {
  durationFigure,
  elapsedClock,
  hoursFigure,
  membersByWeek,
  projectBarPercent,
  trendColumns,
  weekBarPercent,
  type MemberHours,
  type ProjectHours,
} from './teamFigures';

describe('slugs', () => {
  it.each([
    ['Acme Studio!', 'acme-studio'],
    ['  Hello   World  ', 'hello-world'],
    ['Café Žluťoučký', 'caf-lu-ou-k'],
    ['!!!', ''],
    ['Team 42', 'team-42'],
    ['already-a-slug', 'already-a-slug'],
  ])('derives %j as %j', (name, slug) => {
    expect(slugFromName(name)).toBe(slug);
  });

  it.each([
    ['acme', true],
    ['---', true],
    ['a-1', true],
    ['', false],
    ['Acme', false],
    ['a b', false],
    ['ümlaut', false],
  ])('judges %j valid: %s', (slug, valid) => {
    expect(isValidSlug(slug)).toBe(valid);
  });

  it('follows the name until the slug is edited by hand, clearing included', () => {
    type Step = ['name' | 'slug', string, string, boolean];
    const steps: Step[] = [
      ['name', 'A', 'a', false],
      ['name', 'Acme Studio', 'acme-studio', false],
      ['slug', 'acme-studio', 'acme-studio', false], // the same value is not a hand edit
      ['slug', '', '', true],
      ['name', 'Acme Studio Two', '', true],
      ['slug', 'acme-studio-two', 'acme-studio-two', true],
      ['name', 'Other', 'acme-studio-two', true],
    ];
    let state: SlugState = { slug: '', edited: false };
    let name = '';
    for (const [field, text, slug, edited] of steps) {
      if (field === 'name') {
        name = text;
        state = afterNameInput(state, name);
      } else {
        state = afterSlugInput(state, text, name);
      }
      expect(state, `${field} ${text}`).toEqual({ slug, edited });
    }
  });
});

describe('invitation texts', () => {
  const now = Date.parse('2026-03-18T12:00:00Z');
  const at = (hours: number) => new Date(now + hours * 3_600_000).toISOString();
  it.each([
    [30, 'in 2 days'],
    [20, 'tomorrow'],
    [24, 'tomorrow'],
    [-1, 'expired'],
    [0, 'expired'],
    [7 * 24, 'in 7 days'],
  ])('expiring in %i hours reads %j', (hours, text) => {
    expect(expiryText(at(hours), now)).toBe(text);
  });

  it.each([
    ['admin', 'an'],
    ['owner', 'an'],
    ['member', 'a'],
    ['viewer', 'a'],
  ])('addresses %s with %j', (role, article) => {
    expect(roleArticle(role)).toBe(article);
  });

  it.each([
    ['viewer', ['admin', 'member']],
    ['member', ['admin', 'viewer']],
    ['admin', ['member', 'viewer']],
    ['owner', ['admin', 'member', 'viewer']],
  ])('offers a %s the roles %j', (role, offered) => {
    expect(otherRoles(role)).toEqual(offered);
  });

  it('writes initials and capitals', () => {
    expect(initialOf('gina')).toBe('G');
    expect(initialOf(null)).toBe('?');
    expect(initialOf('')).toBe('?');
    expect(capitalized('viewer')).toBe('Viewer');
  });
});

describe('team figures', () => {
  it.each([
    [5400, '1h 30m'],
    ['7200', '2h 0m'],
    [0, '0m'],
    [59, '0m'],
  ])('hours figure of %j is %j', (value, text) => {
    expect(hoursFigure(value)).toBe(text);
  });

  it.each([
    [59 * 60, '59m'],
    [7200, '2h 0m'],
    [0, '—'],
    ['3660', '1h 1m'],
    [59, '0m'],
  ])('duration figure of %j is %j', (value, text) => {
    expect(durationFigure(value)).toBe(text);
  });

  it('ticks the elapsed clock and never goes below zero', () => {
    const start = '2026-03-18T10:00:00.000Z';
    expect(elapsedClock(start, Date.parse('2026-03-18T11:02:03.900Z'))).toBe('01:02:03');
    expect(elapsedClock(start, Date.parse('2026-03-18T09:00:00Z'))).toBe('00:00:00');
  });

  it('sorts members by week keeping ties in order, with bars against the largest week', () => {
    const m = (userId: string, week: number | string): MemberHours => ({
      userId,
      name: userId,
      hoursToday: 0,
      hoursWeek: week,
      hoursMonth: 0,
      activeTimer: false,
    });
    const members = [m('a', 100), m('b', '400'), m('c', 100), m('d', 0)];
    expect(membersByWeek(members).map((x) => x.userId)).toEqual(['b', 'a', 'c', 'd']);
    expect(members.map((x) => weekBarPercent(x, members))).toEqual([25, 100, 25, 0]);
    const idle = [m('z', 0)];
    expect(weekBarPercent(idle[0]!, idle)).toBe(0);
  });

  it('measures project bars against the month and survives an empty month', () => {
    const p = (total: number): ProjectHours => ({
      projectId: null,
      projectName: null,
      projectColor: null,
      memberCount: 1,
      total,
    });
    const projects = [p(300), p(100)];
    expect(projects.map((x) => projectBarPercent(x, projects))).toEqual([75, 25]);
    expect(projectBarPercent(p(0), [p(0)])).toBe(0);
  });

  it('draws seven days to today, scaled by the whole trend, with 4 % for any time at all', () => {
    const now = new Date(2026, 2, 18, 15, 0); // a Wednesday
    const columns = trendColumns(
      [
        { date: '2026-03-01', total: 10_000 }, // outside the week, still the scale
        { date: '2026-03-12', total: 5_000 },
        { date: '2026-03-17', total: 1 },
        { date: '2026-03-18', total: '2500' },
      ],
      now,
    );
    expect(columns.map((c) => c.weekday)).toEqual(['Thu', 'Fri', 'Sat', 'Sun', 'Mon', 'Tue', 'Wed']);
    expect(columns.map((c) => c.key)).toEqual([
      '2026-03-12',
      '2026-03-13',
      '2026-03-14',
      '2026-03-15',
      '2026-03-16',
      '2026-03-17',
      '2026-03-18',
    ]);
    expect(columns.map((c) => c.percent)).toEqual([50, 0, 0, 0, 0, 4, 25]);
    expect(columns.map((c) => c.today)).toEqual([false, false, false, false, false, false, true]);
  });
});
