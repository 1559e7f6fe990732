import { describe, expect, it } from 'vitest';
import { clampInto, collapsedRect, editStartTime, expandedRect, tagSummary, toLogical } from './geometry';

describe('expand and collapse', () => {
  it.each([
    [
      { x: 20, y: 20, width: 140, height: 30 },
      { x: -20, y: -240, width: 220, height: 290 },
    ],
    [
      { x: 500, y: 900, width: 140, height: 30 },
      { x: 460, y: 640, width: 220, height: 290 },
    ],
    // An odd difference rounds half up: 221 wide → x + 0.5 → x + 1.
    [
      { x: 100, y: 300, width: 221, height: 290 },
      { x: 101, y: 300, width: 220, height: 290 },
    ],
  ])('expanding %o gives %o', (from, to) => expect(expandedRect(from)).toEqual(to));

  it('collapsing returns the window where it was', () => {
    const start = { x: 20, y: 20, width: 140, height: 30 };
    expect(collapsedRect(expandedRect(start))).toEqual(start);
    expect(collapsedRect({ x: 0, y: 0, width: 141, height: 30 })).toEqual({ x: 1, y: 0, width: 140, height: 30 });
  });

  // A panel at the default place would open above the screen; it is pushed inside the work area
  // (a top panel 28 high here), and one that fits stays where it grew.
  const workArea = { x: 0, y: 28, width: 1920, height: 1052 };
  it.each([
    [
      { x: -20, y: -240, width: 220, height: 290 },
      { x: 0, y: 28, width: 220, height: 290 },
    ],
    [
      { x: 1800, y: 900, width: 220, height: 290 },
      { x: 1700, y: 790, width: 220, height: 290 },
    ],
    [
      { x: 460, y: 640, width: 220, height: 290 },
      { x: 460, y: 640, width: 220, height: 290 },
    ],
  ])('clamping %o into the work area gives %o', (from, to) => expect(clampInto(from, workArea)).toEqual(to));

  it('without a known work area nothing moves', () => {
    const panel = { x: -20, y: -240, width: 220, height: 290 };
    expect(clampInto(panel, null)).toEqual(panel);
  });

  it('physical answers are read in logical units', () => {
    expect(toLogical({ x: 40, y: 40, width: 280, height: 60 }, 2)).toEqual({ x: 20, y: 20, width: 140, height: 30 });
    expect(toLogical({ x: 7, y: 8, width: 9, height: 10 }, 0)).toEqual({ x: 7, y: 8, width: 9, height: 10 });
  });
});

describe('editing the start time', () => {
  const start = new Date(2026, 2, 2, 10, 15, 42).toISOString();
  const now = new Date(2026, 2, 2, 11, 0).getTime();

  it.each([
    ['9', { kind: 'reset', text: '10:15' }],
    ['abc', { kind: 'reset', text: '10:15' }],
    ['930', { kind: 'send', text: '09:30', startTime: new Date(2026, 2, 2, 9, 30).toISOString() }],
    ['0800', { kind: 'send', text: '08:00', startTime: new Date(2026, 2, 2, 8, 0).toISOString() }],
    ['7:05', { kind: 'send', text: '07:05', startTime: new Date(2026, 2, 2, 7, 5).toISOString() }],
    ['23:59', { kind: 'reset', text: '10:15' }],
    ['11:00', { kind: 'reset', text: '10:15' }],
    ['24:00', { kind: 'reset', text: '10:15' }],
  ])('%s → %o', (typed, expected) => expect(editStartTime(typed, start, now)).toEqual(expected));

  it('keeps the start’s own day when it began yesterday', () => {
    const yesterday = new Date(2026, 2, 1, 22, 0).toISOString();
    expect(editStartTime('23:30', yesterday, now)).toEqual({
      kind: 'send',
      text: '23:30',
      startTime: new Date(2026, 2, 1, 23, 30).toISOString(),
    });
  });

  it('does nothing without a known start', () => expect(editStartTime('930', '', now)).toBeNull());
});

describe('tag select text', () => {
  const options = [
    { value: 'a', label: 'Alpha' },
    { value: 'b', label: 'Beta' },
  ];
  it.each([
    [[], 'Tags'],
    [['a'], 'Alpha'],
    [['gone'], '1 tag'],
    [['a', 'b', 'gone'], '3 tags'],
  ])('%o → %s', (chosen, text) => expect(tagSummary(chosen, options)).toBe(text));
});
