import { describe, expect, it } from 'vitest';
import {
  axisScale,
  buildBarSegments,
  hoveredBarIndex,
  hoursLabel,
  itemOrderOf,
  labelFontSize,
  labelStep,
  normaliseProjectRows,
  reportsBarWidth,
  segPath,
  tooltipOf,
  tooltipPosition,
  type Bar,
  type BreakdownRow,
} from './chart';

describe('axis scale', () => {
  it.each([
    ['nothing at all', 0, 3600, [0, 1]],
    ['3 h 10 min', 3 * 3600 + 600, 4 * 3600, [0, 1, 2, 3, 4]],
    ['exactly 4 h', 4 * 3600, 4 * 3600, [0, 1, 2, 3, 4]],
    ['5 h', 5 * 3600, 5 * 3600, [0, 2, 4]],
    ['12 h', 12 * 3600, 12 * 3600, [0, 2, 4, 6, 8, 10, 12]],
    ['13 h', 13 * 3600, 13 * 3600, [0, 4, 8, 12]],
  ])('%s', (_name, largest, maxValue, ticks) => {
    expect(axisScale(largest)).toMatchObject({ maxValue, ticks });
  });
});

const row = (date: string, id: string | null, totalDuration: number, color = '#111111'): BreakdownRow => ({
  date,
  id,
  name: id ?? 'No project',
  color,
  totalDuration,
});

describe('buildBarSegments', () => {
  const base = { maxValue: 4 * 3600, plotHeight: 152, accent: 'accent' };
  const place = (value: number) => ({
    barTop: 162 - (value / base.maxValue) * 152,
    barHeight: (value / base.maxValue) * 152,
  });

  it('stacks the item with the smallest overall total lowest, the largest highest', () => {
    const breakdown = [row('d1', 'big', 7200), row('d1', 'small', 1800), row('d2', 'big', 3600), row('d1', null, 3600)];
    const order = itemOrderOf(breakdown);
    expect(order).toEqual(['big', '__none__', 'small']);
    const value = 7200 + 1800 + 3600;
    const { segments, top } = buildBarSegments({
      ...base,
      ...place(value),
      value,
      date: 'd1',
      breakdown,
      itemOrder: order,
    });
    expect(segments.map((s) => s.id)).toEqual(['small', null, 'big']);
    expect(segments[0]!.y + segments[0]!.height).toBeCloseTo(162);
    for (let i = 1; i < segments.length; i++)
      expect(segments[i]!.y + segments[i]!.height).toBeCloseTo(segments[i - 1]!.y);
    expect(top).toBeCloseTo(segments[2]!.y);
    expect(segments.map((s) => s.hoursLabel)).toEqual(['0h 30m', '1h', '2h']);
  });

  it('scales tag rows that add up to more than the day down to the bar, keeping their own hours', () => {
    const breakdown = [row('d1', 'x', 3600), row('d1', 'y', 3600)];
    const value = 3600; // one entry carrying both tags
    const { segments } = buildBarSegments({
      ...base,
      ...place(value),
      value,
      date: 'd1',
      breakdown,
      itemOrder: itemOrderOf(breakdown),
    });
    const drawn = segments.reduce((s, x) => s + x.height, 0);
    expect(drawn).toBeCloseTo((3600 / base.maxValue) * 152);
    expect(segments.map((s) => s.durationSecs)).toEqual([3600, 3600]);
    expect(tooltipOf({ totalHeight: drawn, segments } as Bar)!.segments.map((s) => s.hoursLabel)).toEqual(['1h', '1h']);
  });

  it('draws a one-minute segment one unit high, and nothing for an empty day', () => {
    const breakdown = [row('d1', 'a', 60)];
    const { segments } = buildBarSegments({
      ...base,
      ...place(60),
      value: 60,
      date: 'd1',
      breakdown,
      itemOrder: ['a'],
    });
    expect(segments[0]!.height).toBe(1);
    expect(
      buildBarSegments({ ...base, ...place(0), value: 0, date: 'd1', breakdown, itemOrder: ['a'] }).segments,
    ).toEqual([]);
  });

  it('without a breakdown draws one accent segment named "Total"', () => {
    const { segments } = buildBarSegments({
      ...base,
      ...place(5400),
      value: 5400,
      date: 'd1',
      breakdown: null,
      itemOrder: [],
    });
    expect(segments).toHaveLength(1);
    expect(segments[0]).toMatchObject({ name: 'Total', color: 'accent', hoursLabel: '1h 30m' });
  });

  it('names project rows without a project and gives them the neutral colour', () => {
    expect(
      normaliseProjectRows([
        { date: 'd', projectId: null, projectName: null, projectColor: null, totalDuration: '60' },
      ]),
    ).toEqual([{ date: 'd', id: null, name: 'No project', color: '#94a3b8', totalDuration: 60 }]);
  });
});

describe('bar layout and hover', () => {
  it('labels every sixth of 31 bars and the last', () => {
    const k = labelStep(31);
    const labelled = Array.from({ length: 31 }, (_, i) => i).filter((i) => i % k === 0 || i === 30);
    expect(labelled).toEqual([0, 6, 12, 18, 24, 30]);
  });

  it.each([
    [1, 32],
    [31, Math.min(32, (572 / 31) * 0.75)],
    [365, 4],
  ])('bar width of %i bars', (n, width) => {
    expect(reportsBarWidth(n)).toBeCloseTo(width);
  });

  it('finds no bar in the gap between two and no tooltip for an empty bar', () => {
    const bars = [{ x: 10 }, { x: 30 }];
    expect(hoveredBarIndex(bars, 15, 10)).toBe(0);
    expect(hoveredBarIndex(bars, 25, 10)).toBe(-1);
    expect(tooltipOf({ totalHeight: 0, segments: [] } as unknown as Bar)).toBeNull();
  });

  it('keeps the tooltip 90 px inside the container and 12 px above the pointer', () => {
    expect(tooltipPosition({ x: 5, y: 50 }, 600)).toMatchObject({ left: '90px', top: '38px' });
    expect(tooltipPosition({ x: 590, y: 50 }, 600)).toMatchObject({ left: '510px' });
    expect(tooltipPosition(null, 600)).toBeNull();
  });

  it('keeps labels between 7 and 16 screen pixels', () => {
    expect(labelFontSize(600, 600)).toBeCloseTo(11);
    expect(labelFontSize(60, 600) * 0.1).toBeCloseTo(7);
    expect(labelFontSize(6000, 600) * 10).toBeCloseTo(16);
    expect(labelFontSize(0, 600)).toBe(8);
  });

  it.each([
    [0, '0h'],
    [59 * 60, '0h 59m'],
    [3600, '1h'],
    [3 * 3600 + 600, '3h 10m'],
  ])('hoursLabel(%i) is %s', (secs, text) => {
    expect(hoursLabel(secs)).toBe(text);
  });

  it('rounds only the corners it is asked to, never beyond half the bar', () => {
    expect(segPath(0, 0, 10, 20, 5, true, true)).toBe(
      'M0,5 Q0,0 5,0 L5,0 Q10,0 10,5 L10,15 Q10,20 5,20 L5,20 Q0,20 0,15 Z',
    );
    expect(segPath(0, 0, 10, 4, 5, true, false)).toBe('M0,2 Q0,0 2,0 L8,0 Q10,0 10,2 L10,4 L0,4 Z');
    expect(segPath(0, 0, 10, 20, 5, false, false)).toBe('M0,0 L10,0 L10,20 L0,20 Z');
  });
});
