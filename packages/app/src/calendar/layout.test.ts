import { describe, expect, it } from 'vitest';
import { clockAt, dragBottom, dragTop, hintTop, hourAt, layoutCalendarItems, placePopover } from './layout';
import type { CalendarItem } from './types';

// The tests run in Europe/Prague; local clock times of 2026-05-04 (summer time, UTC+2).
const at = (clock: string) => new Date(`2026-05-04T${clock}:00+02:00`).toISOString();
const week = { hourHeight: 64, startHour: 7, endHour: 23, minHeight: 22 };

function item(id: string, start: string, end: string | null, extra: Partial<CalendarItem> = {}): CalendarItem {
  return {
    type: 'actual',
    id,
    startTime: at(start),
    endTime: end === null ? null : end.includes('T') ? end : at(end),
    duration: null,
    description: id,
    project: null,
    ...extra,
  };
}

type Box = [id: string, top: number, height: number, left: number, width: number];

describe('layoutCalendarItems', () => {
  const cases: { name: string; items: CalendarItem[]; boxes: Box[]; options?: Partial<typeof week> }[] = [
    {
      name: 'two overlapping entries share the column; a third that starts before the cluster ends joins it',
      items: [item('a', '09:00', '10:00'), item('b', '09:30', '11:00'), item('c', '10:15', '10:45')],
      boxes: [
        ['a', 128, 64, 0, 50],
        ['b', 160, 96, 50, 50],
        ['c', 208, 32, 0, 50],
      ],
    },
    {
      name: 'equal starts: the longest takes the leftmost column',
      items: [item('short', '09:00', '09:30'), item('long', '09:00', '11:00')],
      boxes: [
        ['long', 128, 128, 0, 50],
        ['short', 128, 32, 50, 50],
      ],
    },
    {
      name: 'an entry ending where another starts does not share the width',
      items: [item('a', '09:00', '10:00'), item('b', '10:00', '11:00')],
      boxes: [
        ['a', 128, 64, 0, 100],
        ['b', 192, 64, 0, 100],
      ],
    },
    {
      name: 'clipped to the grid: 6:30–8:00 from 7:00, 5:00–6:00 at 7:00 with the least height, past midnight to 23:00',
      items: [
        item('early', '06:30', '08:00'),
        item('dawn', '05:00', '06:00', { duration: 3600 }),
        item('late', '22:00', '2026-05-05T01:00:00+02:00'),
      ],
      boxes: [
        ['early', 0, 64, 0, 50],
        ['dawn', 0, 22, 50, 50],
        ['late', 960, 64, 0, 100],
      ],
    },
    {
      name: 'a five-minute entry gets the least height; the duration wins over the end',
      items: [item('tiny', '12:00', '12:05'), item('timed', '14:00', '23:30', { duration: 1800 })],
      boxes: [
        ['tiny', 320, 28, 0, 100],
        ['timed', 448, 32, 0, 100],
      ],
      options: { minHeight: 28 },
    },
    {
      name: 'an entry beginning at 23:00 or later sits at the foot of the last band',
      items: [item('night', '23:15', '23:45')],
      boxes: [['night', 1002, 22, 0, 100]],
    },
    { name: 'no items, no boxes', items: [], boxes: [] },
  ];
  it.each(cases)('$name', ({ items, boxes, options }) => {
    const got = layoutCalendarItems(items, { ...week, ...options }).map((b): Box => [
      b.id,
      Math.round(b.top),
      Math.round(b.height),
      b.left,
      b.width,
    ]);
    expect(got).toEqual(boxes);
  });

  it('draws the running entry up to now', () => {
    const [box] = layoutCalendarItems([item('run', '09:00', null)], week, new Date(at('11:30')));
    expect([box!.top, box!.height]).toEqual([128, 160]);
  });
});

describe('resizing and planning by pixels', () => {
  it.each([
    // [edge, top, height, travel, new top, new height]
    ['bottom', 128, 64, 48, 128, 112],
    ['bottom', 128, 64, -200, 128, 16],
    ['bottom', 900, 64, 400, 900, 124],
    ['top', 128, 64, -300, 0, 192],
    ['top', 128, 64, 100, 176, 16],
    ['top', 130, 64, 7, 144, 50],
  ] as const)('%s edge from %i+%i by %i → %i+%i', (edge, top, height, travel, newTop, newHeight) => {
    const next = edge === 'top' ? dragTop(top, height, travel) : dragBottom(top, height, travel);
    expect(next).toEqual({ top: newTop, height: newHeight });
  });

  it.each([
    [0, '07:00'],
    [128, '09:00'],
    [240, '10:45'],
    [1024, '23:00'],
    [33, '07:31'],
  ])('pixel %i is %s', (p, clock) => expect(clockAt(p)).toBe(clock));

  it('a click at 9:40 plans 9:00 although the hint is drawn from 9:30', () => {
    const y = (9 + 40 / 60 - 7) * 64;
    expect(hourAt(y)).toBe(9);
    expect(hintTop(y)).toBe(160);
  });
});

describe('placePopover', () => {
  const cases = [
    {
      name: 'room below: below the anchor, centred, arrow at the centre',
      anchor: { top: 100, left: 500, bottom: 164, width: 200 },
      expected: { placement: 'below', left: 456, top: 172, arrowLeft: 144 },
    },
    {
      name: 'near the bottom with more room above: above, the arrow on its lower edge',
      anchor: { top: 700, left: 500, bottom: 764, width: 200 },
      expected: { placement: 'above', left: 456, bottom: 108, arrowLeft: 144 },
    },
    {
      name: 'little room both ways but more below: stays below',
      anchor: { top: 60, left: 500, bottom: 640, width: 200 },
      expected: { placement: 'below', left: 456, top: 648, arrowLeft: 144 },
    },
    {
      name: 'at the left edge: 16 pixels in, the arrow never closer than 12 to the corner',
      anchor: { top: 100, left: 0, bottom: 164, width: 10 },
      expected: { placement: 'below', left: 16, top: 172, arrowLeft: 12 },
    },
    {
      name: 'at the right edge: clamped to the window less 288 and 16',
      anchor: { top: 100, left: 1260, bottom: 164, width: 20 },
      expected: { placement: 'below', left: 976, top: 172, arrowLeft: 276 },
    },
  ];
  it.each(cases)('$name', ({ anchor, expected }) => {
    expect(placePopover(anchor, 1280, 800)).toEqual(expected);
  });
});
