import { describe, expect, it } from 'vitest';
import { flagBadges, rolloutError } from './flags';
import { recordingLink } from './recordingLink';
import { validateBugReport } from './bugReport';

describe('flagBadges', () => {
  it.each([
    ['off, rollout 40', { enabled: false, rolloutPercentage: 40, overrideCount: 0 }, ['Off']],
    ['on, rollout 40', { enabled: true, rolloutPercentage: 40, overrideCount: 0 }, ['On', '40%']],
    ['on, one override', { enabled: true, rolloutPercentage: 100, overrideCount: 1 }, ['On', '100%', '1 override']],
    ['off, two overrides', { enabled: false, rolloutPercentage: 0, overrideCount: 2 }, ['Off', '2 overrides']],
  ])('%s', (_name, flag, labels) => expect(flagBadges(flag).map((b) => b.label)).toEqual(labels));

  it('colours state, rollout and overrides', () =>
    expect(flagBadges({ enabled: true, rolloutPercentage: 5, overrideCount: 3 }).map((b) => b.color)).toEqual([
      'success',
      'info',
      'warning',
    ]));

  it.each([
    [0, true],
    [100, true],
    [55, true],
    [-1, false],
    [101, false],
    [12.5, false],
    [Number.NaN, false],
  ])('rollout %s can be saved: %s', (p, ok) =>
    expect(rolloutError({ enabled: true, rolloutPercentage: p }) === undefined).toBe(ok),
  );
});

describe('recordingLink', () => {
  it.each([
    ['both cookies', 'proj', '_clck=u1|2|f|0; _clsk=s9|1700|3', 'https://clarity.microsoft.com/player/proj/u1/s9'],
    ['"^" separators', 'proj', '_clck=abc^x; _clsk=def^y', 'https://clarity.microsoft.com/player/proj/abc/def'],
    ['encoded cookie values', 'proj', '_clck=u1%7C2; _clsk=s2%7C9', 'https://clarity.microsoft.com/player/proj/u1/s2'],
    ['no project id', '', '_clck=u1|2; _clsk=s9|1', null],
    ['only the user cookie', 'proj', '_clck=u1|2', null],
    ['only the session cookie', 'proj', 'other=1; _clsk=s9|1', null],
    ['an empty user id', 'proj', '_clck=|2; _clsk=s9|1', null],
    ['an empty session id', 'proj', '_clck=u1|2; _clsk=^1', null],
    ['a broken encoding', 'proj', '_clck=%E0%A4%A; _clsk=s9|1', null],
    [
      'a path in an id',
      'proj',
      '_clck=../../x|1; _clsk=s9|1',
      'https://clarity.microsoft.com/player/proj/..%2F..%2Fx/s9',
    ],
  ])('%s', (_name, id, cookies, link) => expect(recordingLink(id, cookies)).toBe(link));
});

describe('validateBugReport', () => {
  it.each([
    ['', 'Description is required'],
    ['   \n', 'Description is required'],
    ['Broken button', undefined],
    ['x'.repeat(2000), undefined],
    ['😀'.repeat(2000), undefined],
    ['x'.repeat(2001), 'Description must be at most 2000 characters'],
  ])('%j → %s', (description, message) =>
    expect(validateBugReport({ description, pageUrl: 'http://x/' }).description).toBe(message),
  );
});
