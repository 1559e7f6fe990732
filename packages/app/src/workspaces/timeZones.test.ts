import { describe, expect, it } from 'vitest';
import { timeZoneChoices } from './timeZones';

describe('timeZoneChoices', () => {
  it.each([
    [
      'offers UTC first, then by name',
      undefined,
      ['Europe/Prague', 'America/New_York'],
      ['UTC', 'America/New_York', 'Europe/Prague'],
    ],
    [
      'keeps a current zone the browser does not list',
      'Asia/Calcutta',
      ['Asia/Kolkata'],
      ['UTC', 'Asia/Calcutta', 'Asia/Kolkata'],
    ],
    ['lists a zone once', 'UTC', ['UTC', 'Europe/Prague'], ['UTC', 'Europe/Prague']],
  ])('%s', (_, current, known, expected) => {
    expect(timeZoneChoices(current, known)).toEqual(expected);
  });

  it('reads the browser list by default', () => {
    const zones = timeZoneChoices();
    expect(zones[0]).toBe('UTC');
    expect(zones).toContain('Europe/Prague');
  });
});
