import { describe, expect, it } from 'vitest';
import { awayText, awayWithin, isAwayAnswer } from './awayQuestion';
import { parseIdleMinutes } from './awaySettings';

const at = (clock: string) => new Date(`2026-12-14T${clock}:00`).getTime();

describe('the away question', () => {
  it.each([
    [
      'the whole absence inside the entry',
      at('10:02'),
      at('10:31'),
      '2026-12-14T08:00:00',
      { from: at('10:02'), to: at('10:31') },
    ],
    [
      'an entry started while away counts from its start',
      at('10:02'),
      at('10:31'),
      new Date(at('10:20')).toISOString(),
      { from: at('10:20'), to: at('10:31') },
    ],
    ['an entry started after the return', at('10:02'), at('10:31'), new Date(at('10:40')).toISOString(), null],
    ['no running entry', at('10:02'), at('10:31'), null, null],
    ['an unreadable start', at('10:02'), at('10:31'), 'yesterday', null],
  ])('%s', (_name, from, to, start, expected) => {
    expect(awayWithin({ from, to, reason: 'idle' }, start, 0)).toEqual(expected);
  });

  it('drops what is left below the threshold', () => {
    const away = { from: at('10:02'), to: at('10:31'), reason: 'sleep' as const };
    expect(awayWithin(away, new Date(at('10:28')).toISOString(), 5 * 60000)).toBeNull();
    expect(awayWithin(away, new Date(at('10:20')).toISOString(), 5 * 60000)).not.toBeNull();
  });

  it.each([
    [at('10:02'), at('10:31'), 'You were away from 10:02 to 10:31 (29 min). What should happen to that time?'],
    [at('09:05'), at('11:20'), 'You were away from 09:05 to 11:20 (2 h 15 min). What should happen to that time?'],
  ])('words %s to %s', (from, to, text) => expect(awayText(from, to)).toBe(text));

  it('knows the three answers only', () => {
    expect(['keep', 'discard', 'discard-continue'].every(isAwayAnswer)).toBe(true);
    expect(['default', 'Keep', '', null].some(isAwayAnswer)).toBe(false);
  });
});

describe('the idle setting', () => {
  it.each([
    [null, 5],
    ['{"idleMinutes":0}', 0],
    ['{"idleMinutes":60}', 60],
    ['{"idleMinutes":61}', 5],
    ['{"idleMinutes":2.5}', 5],
    ['{"idleMinutes":"10"}', 5],
    ['not json', 5],
  ])('%s reads as %i minutes', (stored, minutes) => expect(parseIdleMinutes(stored)).toBe(minutes));
});
