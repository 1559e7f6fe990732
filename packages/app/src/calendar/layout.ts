// Geometry of the week and day time grids, and where an editor popover opens. Pure functions.
import type { AnchorRect, CalendarItem } from './types';

export interface LayoutOptions {
  hourHeight: number;
  startHour: number;
  endHour: number;
  minHeight: number;
}

export interface LayoutBox {
  id: string;
  type: CalendarItem['type'];
  /** Pixels from the top of the grid. */
  top: number;
  height: number;
  /** Per cent of the day column. */
  left: number;
  width: number;
}

export const HOUR_HEIGHT = 64;
export const START_HOUR = 7;
export const END_HOUR = 23;
export const GRID_HEIGHT = (END_HOUR - START_HOUR) * HOUR_HEIGHT;
/** Resizes move edges by quarter hours. */
export const SNAP = HOUR_HEIGHT / 4;

const hoursOf = (d: Date) => d.getHours() + d.getMinutes() / 60;
const sameLocalDay = (a: Date, b: Date) =>
  a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();

interface Extent {
  item: CalendarItem;
  start: number;
  end: number;
}

function extentOf(item: CalendarItem, o: LayoutOptions, now: Date): Extent {
  const startDate = new Date(item.startTime);
  const realStart = hoursOf(startDate);
  // Blocks that begin after the last drawn hour sit at the foot of the last hour band, at the
  // least height, so they can still be seen and clicked.
  if (realStart >= o.endHour) {
    const start = o.endHour - o.minHeight / o.hourHeight;
    return { item, start, end: o.endHour };
  }
  const start = Math.max(realStart, o.startHour);
  let end: number;
  if (item.duration != null && item.duration > 0) {
    end = realStart + item.duration / 3600;
  } else if (item.endTime) {
    const endDate = new Date(item.endTime);
    end = hoursOf(endDate);
    if (end < realStart || !sameLocalDay(startDate, endDate)) end = o.endHour;
  } else {
    end = hoursOf(now);
  }
  end = Math.min(Math.max(end, start + 0.01), o.endHour);
  return { item, start, end };
}

/** Column-packing layout of the blocks of one day column. */
export function layoutCalendarItems(
  items: readonly CalendarItem[],
  options: LayoutOptions,
  now: Date = new Date(),
): LayoutBox[] {
  const extents = items.map((i) => extentOf(i, options, now));
  extents.sort((a, b) => a.start - b.start || b.end - a.end);
  const out: LayoutBox[] = [];
  let cluster: { extent: Extent; column: number }[] = [];
  let columnEnds: number[] = [];
  let clusterEnd = -Infinity;
  const flush = () => {
    const width = 100 / Math.max(1, columnEnds.length);
    for (const { extent, column } of cluster)
      out.push({
        id: extent.item.id,
        type: extent.item.type,
        top: (extent.start - options.startHour) * options.hourHeight,
        height: Math.max((extent.end - extent.start) * options.hourHeight, options.minHeight),
        left: column * width,
        width,
      });
    cluster = [];
    columnEnds = [];
  };
  for (const e of extents) {
    if (e.start >= clusterEnd) {
      flush();
      clusterEnd = -Infinity;
    }
    clusterEnd = Math.max(clusterEnd, e.end);
    let column = columnEnds.findIndex((end) => end <= e.start);
    if (column === -1) {
      column = columnEnds.length;
      columnEnds.push(e.end);
    } else {
      columnEnds[column] = e.end;
    }
    cluster.push({ extent: e, column });
  }
  flush();
  return out;
}

/** Pixels to the nearest quarter hour (halves upward). */
export function snap(p: number): number {
  return Math.round(p / SNAP) * SNAP;
}

/** New top and height while the top edge is dragged by `travel` pixels. */
export function dragTop(originalTop: number, originalHeight: number, travel: number) {
  const bottom = originalTop + originalHeight;
  const top = Math.min(Math.max(snap(originalTop + travel), 0), bottom - SNAP);
  return { top, height: bottom - top };
}

/** New height while the bottom edge is dragged by `travel` pixels. */
export function dragBottom(originalTop: number, originalHeight: number, travel: number) {
  const height = Math.min(Math.max(snap(originalHeight + travel), SNAP), GRID_HEIGHT - originalTop);
  return { top: originalTop, height };
}

/** The local clock time ("HH:MM") at a pixel offset of the grid, to the nearest minute. */
export function clockAt(p: number): string {
  const minutes = Math.round((p / HOUR_HEIGHT) * 60);
  const h = START_HOUR + Math.floor(minutes / 60);
  const m = minutes % 60;
  return `${String(h).padStart(2, '0')}:${String(m).padStart(2, '0')}`;
}

/** Top of the one-hour hover hint: the half hour at or before the pointer. */
export function hintTop(y: number): number {
  const hours = START_HOUR + y / HOUR_HEIGHT;
  return (Math.floor(hours * 2) / 2 - START_HOUR) * HOUR_HEIGHT;
}

/** The whole hour a click at `y` plans. */
export function hourAt(y: number): number {
  return Math.min(Math.max(Math.floor(y / HOUR_HEIGHT) + START_HOUR, START_HOUR), END_HOUR - 1);
}

/** Where "now" is drawn, or null outside the grid's hours. */
export function nowLineTop(now: Date): number | null {
  const h = now.getHours();
  if (h < START_HOUR || h >= END_HOUR) return null;
  return (hoursOf(now) - START_HOUR) * HOUR_HEIGHT;
}

export const POPOVER_WIDTH = 288;
const EDGE = 16;
const GAP = 8;
const LEAST_BELOW = 180;
const ARROW_INSET = 12;

export interface PopoverPlacement {
  placement: 'above' | 'below';
  left: number;
  /** Below: the popover's top edge, in window pixels. */
  top?: number;
  /** Above: the distance of the popover's bottom edge from the window's bottom. */
  bottom?: number;
  /** The arrow's offset from the popover's left edge. */
  arrowLeft: number;
}

export function placePopover(anchor: AnchorRect, windowWidth: number, windowHeight: number): PopoverPlacement {
  const below = windowHeight - anchor.bottom - GAP - EDGE;
  const above = anchor.top - GAP - EDGE;
  const centre = anchor.left + anchor.width / 2;
  const left = Math.min(Math.max(centre - POPOVER_WIDTH / 2, EDGE), windowWidth - POPOVER_WIDTH - EDGE);
  const arrowLeft = Math.min(Math.max(centre - left, ARROW_INSET), POPOVER_WIDTH - ARROW_INSET);
  if (below < LEAST_BELOW && above > below)
    return { placement: 'above', left, bottom: windowHeight - (anchor.top - GAP), arrowLeft };
  return { placement: 'below', left, top: anchor.bottom + GAP, arrowLeft };
}
