import { describe, expect, it } from 'vitest';
import {
  axisScale,
  buildBarSegments,
  daySlots,
  hoveredBarIndex,
  hoursLabel,
  itemOrderOf,
  labelFontSize,
  labelStep,
  labelWidth,
  labeledBars,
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

describe('day slots', () => {
  const day = (date: string, totalDuration = 3600) => ({ date, totalDuration });
  const empty = (date: string) => day(date, 0);
  it.each([
    ['every day of the range gets a slot', '2026-12-01', '2026-12-05', ['2026-12-02', '2026-12-05'], 5],
    ['one day', '2026-12-14', '2026-12-14', ['2026-12-14'], 1],
    ['across a month and a year end', '2026-12-30', '2027-01-02', [], 4],
    ['across a change of summer time', '2026-03-28', '2026-03-30', ['2026-03-29'], 3],
    ['a reversed range keeps the data', '2026-12-05', '2026-12-01', ['2026-12-02'], 1],
    ['an unreadable range keeps the data', '', '2026-12-01', ['2026-12-02', '2026-12-03'], 2],
    ['days outside the range keep their place', '2026-12-02', '2026-12-03', ['2026-12-01', '2026-12-04'], 4],
  ])('%s', (_name, from, to, dates, slots) => {
    const out = daySlots(
      from,
      to,
      dates.map((d) => day(d)),
      empty,
    );
    expect(out).toHaveLength(slots);
    expect(out.map((d) => d.date)).toEqual([...out.map((d) => d.date)].sort());
    for (const d of dates) expect(out.find((o) => o.date === d)?.totalDuration).toBe(3600);
    expect(out.filter((o) => o.totalDuration === 0)).toHaveLength(slots - dates.length);
  });

  it('spaces bars by date: the 17th stands fourteen slots after the 3rd', () => {
    const out = daySlots('2026-11-01', '2026-11-30', [day('2026-11-03'), day('2026-11-17')], empty);
    expect(out.findIndex((d) => d.date === '2026-11-17') - out.findIndex((d) => d.date === '2026-11-03')).toBe(14);
  });
});

describe('date labels under the bars', () => {
  const labelled = (shown: boolean[]) => shown.flatMap((on, i) => (on ? [i] : []));
  // Slots of the reports chart: 572 units shared by n bars. Widths: "Dec 13" at 8 units (the
  // printed chart), at the size a 1 000 px chart uses, and at a phone's.
  const slot = (n: number) => 572 / n;
  const printed = labelWidth(6, 8);
  const wide = labelWidth(6, labelFontSize(1000, 600));
  const phone = labelWidth(6, labelFontSize(360, 600));
  it.each([
    ['31 days, wide', 31, wide, [0, 6, 12, 18, 24, 30]],
    ['14 days: the last does not sit on the 13th', 14, wide, [0, 3, 6, 9, 13]],
    ['32 days, printed', 32, printed, [0, 6, 12, 18, 24, 31]],
    ['7 days, wide', 7, wide, [0, 2, 4, 6]],
    ['7 days on a phone', 7, phone, [0, 2, 4, 6]],
    ['31 days on a phone', 31, phone, [0, 6, 12, 18, 24, 30]],
    ['90 days on a phone', 90, phone, [0, 15, 30, 45, 60, 75, 89]],
    ['one day', 1, phone, [0]],
    ['no days', 0, phone, []],
  ])('%s', (_name, n, width, expected) => {
    expect(labelled(labeledBars(n, slot(n), width))).toEqual(expected);
  });

  it.each([7, 14, 30, 31, 32, 45, 60, 90, 120, 365])('labels of %i days never touch, in any width', (n) => {
    for (const width of [printed, wide, phone]) {
      const at = labelled(labeledBars(n, slot(n), width));
      expect(at.at(-1)).toBe(n - 1);
      for (let i = 1; i < at.length; i++) expect((at[i]! - at[i - 1]!) * slot(n)).toBeGreaterThanOrEqual(width);
    }
  });
});
