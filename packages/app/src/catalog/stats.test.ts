import { describe, expect, it } from 'vitest';
import { durationFigures, earningsFigure, hasEarned } from './stats';

describe('list figures', () => {
  it.each([
    [undefined, ['— total', '— this month']],
    [{ totalDuration: 0, monthDuration: 0 }, ['0m total', '— this month']],
    [{ totalDuration: 3900 }, ['1h 5m total', '— this month']],
    [{ totalDuration: 7200, monthDuration: 45 }, ['2h 0m total', '45s this month']],
  ])('%j shows %j', (stats, shown) => {
    expect(durationFigures(stats).map((f) => `${f.value} ${f.caption}`)).toEqual(shown);
  });

  it.each([
    [undefined, false],
    [[], false],
    [[{ currency: 'CZK', total: 0 }], false],
    [
      [
        { currency: 'CZK', total: 0 },
        { currency: 'EUR', total: 1 },
      ],
      true,
    ],
  ])('earnings %j count as earned: %s', (earnings, earned) => {
    expect(hasEarned(earnings)).toBe(earned);
    expect(earningsFigure({ totalDuration: 0, earnings })).toMatchObject({ caption: 'earned', empty: !earned });
  });
});
