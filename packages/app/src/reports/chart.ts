// The daily bar chart's geometry: axis scale, segment stacking and the rounded bar outline. All
// figures are in chart units of a fixed coordinate system that the drawing scales to its width.
import { seconds, type Seconds } from './types';
import { formatBillableDuration } from '@/core/format';

export const NO_PROJECT_COLOR = '#94a3b8';
export const NONE_ID = '__none__';

/** One item of a day after normalisation (a project or a tag). */
export interface BreakdownRow {
  date: string;
  id: string | null;
  name: string | null;
  color: string | null;
  totalDuration: number;
}

export interface Segment {
  y: number;
  height: number;
  color: string;
  id: string | null;
  name: string;
  hoursLabel: string;
  durationSecs: number;
}

export interface Bar {
  x: number;
  y: number;
  totalHeight: number;
  segments: Segment[];
  label: string;
  dateLabel: string;
  totalLabel: string;
  billableLabel?: string;
  value: number;
  isToday?: boolean;
  showLabel?: boolean;
}

export interface TooltipContent {
  dateLabel: string;
  totalLabel: string;
  billableLabel?: string;
  segments: Segment[];
}

export interface ChartGeometry {
  width: number;
  height: number;
  left: number;
  top: number;
  bottom: number;
}

export const REPORTS_CHART: ChartGeometry = { width: 600, height: 180, left: 28, top: 10, bottom: 18 };
export const DASHBOARD_CHART: ChartGeometry = { width: 500, height: 200, left: 28, top: 24, bottom: 22 };

export const plotHeight = (g: ChartGeometry) => g.height - g.top - g.bottom;
export const baseline = (g: ChartGeometry) => g.height - g.bottom;

/** "{h}h {m}m", or "{h}h" when the minutes are 0. */
export function hoursLabel(secs: number): string {
  const total = Math.max(0, Math.floor(secs));
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  return m === 0 ? `${h}h` : `${h}h ${m}m`;
}

export interface AxisScale {
  /** Whole hours, in seconds; never below one hour. */
  maxValue: number;
  /** Grid step in hours. */
  step: number;
  /** The hours that get a grid line and a label. */
  ticks: number[];
}

export function axisScale(largestSeconds: number): AxisScale {
  const maxValue = Math.ceil(Math.max(1, largestSeconds) / 3600) * 3600;
  const hours = maxValue / 3600;
  const step = hours <= 4 ? 1 : hours <= 12 ? 2 : 4;
  const ticks: number[] = [];
  for (let s = 0; s <= hours; s += step) ticks.push(s);
  return { maxValue, step, ticks };
}

/** A rectangle whose chosen corners are quadratic curves of radius min(r, h/2, w/2). */
export function segPath(
  x: number,
  y: number,
  w: number,
  h: number,
  r: number,
  roundTop: boolean,
  roundBottom: boolean,
): string {
  const k = Math.max(0, Math.min(r, h / 2, w / 2));
  const t = roundTop ? k : 0;
  const b = roundBottom ? k : 0;
  return [
    `M${x},${y + t}`,
    t ? `Q${x},${y} ${x + t},${y}` : '',
    `L${x + w - t},${y}`,
    t ? `Q${x + w},${y} ${x + w},${y + t}` : '',
    `L${x + w},${y + h - b}`,
    b ? `Q${x + w},${y + h} ${x + w - b},${y + h}` : '',
    `L${x + b},${y + h}`,
    b ? `Q${x},${y + h} ${x},${y + h - b}` : '',
    'Z',
  ]
    .filter(Boolean)
    .join(' ');
}

export function normaliseProjectRows(
  rows: readonly {
    date: string;
    projectId: string | null;
    projectName: string | null;
    projectColor: string | null;
    totalDuration: Seconds;
  }[],
): BreakdownRow[] {
  return rows.map((r) => ({
    date: r.date,
    id: r.projectId,
    name: r.projectName ?? 'No project',
    color: r.projectColor ?? NO_PROJECT_COLOR,
    totalDuration: seconds(r.totalDuration),
  }));
}

export function normaliseTagRows(
  rows: readonly { date: string; tagId: string; tagName: string; tagColor: string | null; totalDuration: Seconds }[],
): BreakdownRow[] {
  return rows.map((r) => ({
    date: r.date,
    id: r.tagId,
    name: r.tagName,
    color: r.tagColor,
    totalDuration: seconds(r.totalDuration),
  }));
}

const keyOf = (id: string | null) => id ?? NONE_ID;

/** The ids of the breakdown ordered by their total over all days, largest first. */
export function itemOrderOf(rows: readonly BreakdownRow[]): string[] {
  const totals = new Map<string, number>();
  for (const r of rows) totals.set(keyOf(r.id), (totals.get(keyOf(r.id)) ?? 0) + r.totalDuration);
  return [...totals.entries()].sort((a, b) => b[1] - a[1]).map(([id]) => id);
}

export interface SegmentInput {
  value: number;
  maxValue: number;
  plotHeight: number;
  /** The bar's computed top and height: it stands on barTop + barHeight. */
  barTop: number;
  barHeight: number;
  date: string;
  breakdown: readonly BreakdownRow[] | null;
  itemOrder: readonly string[];
  accent: string;
}

/** The stacked segments of one bar and the top of the highest one. */
export function buildBarSegments(input: SegmentInput): { segments: Segment[]; top: number } {
  const { value, maxValue, plotHeight: ph, barTop, barHeight, date, breakdown, itemOrder } = input;
  const bottom = barTop + barHeight;
  if (value <= 0) return { segments: [], top: barTop };
  const toHeight = (secs: number) => Math.max(1, (secs / maxValue) * ph);
  if (!breakdown) {
    const height = toHeight(value);
    return {
      segments: [
        {
          y: bottom - height,
          height,
          color: input.accent,
          id: null,
          name: 'Total',
          hoursLabel: hoursLabel(value),
          durationSecs: value,
        },
      ],
      top: bottom - height,
    };
  }
  const position = (id: string | null) => {
    const i = itemOrder.indexOf(keyOf(id));
    return i < 0 ? itemOrder.length : i;
  };
  const rows = breakdown
    .filter((r) => r.date === date && r.totalDuration > 0)
    .sort((a, b) => position(b.id) - position(a.id));
  const sum = rows.reduce((s, r) => s + r.totalDuration, 0);
  // Entries with several tags count once per tag, so a day's tags may add up to more than it.
  const scale = sum > value ? value / sum : 1;
  const segments: Segment[] = [];
  let cursor = bottom;
  for (const r of rows) {
    const height = toHeight(r.totalDuration * scale);
    cursor -= height;
    segments.push({
      y: cursor,
      height,
      color: r.color ?? NO_PROJECT_COLOR,
      id: r.id,
      name: r.name ?? '',
      hoursLabel: hoursLabel(r.totalDuration),
      durationSecs: r.totalDuration,
    });
  }
  return { segments, top: segments.length ? cursor : barTop };
}

/** One day of a daily chart, with the texts its bar shows. */
export interface DayBarInput {
  date: string;
  value: number;
  label: string;
  dateLabel: string;
  isToday?: boolean;
}

export interface DailyBarsOptions {
  maxValue: number;
  barWidth: number;
  /** Billable seconds per day key. */
  billable: ReadonlyMap<string, number>;
  breakdown: readonly BreakdownRow[] | null;
  itemOrder: readonly string[];
  accent: string;
}

/** The bars of a daily chart: one a day, stacked by the breakdown when there is one. */
export function dailyBars(g: ChartGeometry, days: readonly DayBarInput[], options: DailyBarsOptions): Bar[] {
  const ph = plotHeight(g);
  const base = baseline(g);
  return days.map((d, i) => {
    const height = (d.value / options.maxValue) * ph;
    const top = base - height;
    const { segments, top: segTop } = buildBarSegments({
      value: d.value,
      maxValue: options.maxValue,
      plotHeight: ph,
      barTop: top,
      barHeight: height,
      date: d.date,
      breakdown: options.breakdown,
      itemOrder: options.itemOrder,
      accent: options.accent,
    });
    const y = segments.length ? segTop : top;
    return {
      x: barX(g, days.length, i, options.barWidth),
      y,
      totalHeight: base - y,
      segments,
      label: d.label,
      dateLabel: d.dateLabel,
      totalLabel: hoursLabel(d.value),
      billableLabel: formatBillableDuration(options.billable.get(d.date) ?? 0),
      value: d.value,
      isToday: d.isToday,
    };
  });
}

/** Bar slots: the left edge of bar `index` of `n`, centred in its slot. */
export function barX(g: ChartGeometry, n: number, index: number, barWidth: number): number {
  const slot = (g.width - g.left) / n;
  return g.left + slot * index + (slot - barWidth) / 2;
}

export const reportsBarWidth = (n: number) => Math.min(32, Math.max(4, ((600 - 28) / n) * 0.75));
export const dashboardBarWidth = (n: number) => Math.min(44, ((500 - 28) / n) * 0.6);

/** Every k-th bar and the last carry a date label. */
export function labelStep(n: number): number {
  return Math.max(1, Math.ceil(n / 6));
}

/** Width of a short date label in chart units, with room on either side, at a font size in units. */
export function labelWidth(longestLabel: number, fontSize: number): number {
  // An average glyph of the interface font is about 0.6 em wide; one more em keeps labels apart.
  return (longestLabel * 0.6 + 1) * fontSize;
}

/**
 * Which of `n` bars in slots of `slot` units carry a label `width` units wide: every k-th from
 * the first and always the last, with k at least labelStep(n) and large enough that neighbours
 * never touch; a k-th label close to the last one makes way for it.
 */
export function labeledBars(n: number, slot: number, width: number): boolean[] {
  const shown = Array.from({ length: n }, () => false);
  if (n <= 0) return shown;
  const k = Math.max(labelStep(n), slot > 0 ? Math.ceil(width / slot) : n);
  for (let i = 0; i < n; i += k) shown[i] = true;
  const last = n - 1;
  const before = Math.floor(last / k) * k;
  // Nearer than half a step it would crowd the last one even where both fit.
  if (before !== last && ((last - before) * slot < width || last - before < Math.ceil(k / 2))) shown[before] = false;
  shown[last] = true;
  return shown;
}

const DAY_MS = 86_400_000;
const dayNumber = (key: string): number | null => {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(key);
  return m ? Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3])) / DAY_MS : null;
};
const dayOfNumber = (n: number) => new Date(n * DAY_MS).toISOString().slice(0, 10);
/** Longer ranges keep only their days with entries: a slot per day would be thinner than a line. */
export const MAX_DAY_SLOTS = 3700;

/**
 * One slot per calendar day from `from` to `to` (YYYY-MM-DD): the days of `data` as they are and
 * `empty(date)` for the days without entries, so bars stand where their dates are. Days of `data`
 * outside the range keep their place in date order; an unreadable or reversed range, or one of
 * more than MAX_DAY_SLOTS days, leaves `data` as it is.
 */
export function daySlots<T extends { date: string }>(
  from: string,
  to: string,
  data: readonly T[],
  empty: (date: string) => T,
): T[] {
  const first = dayNumber(from);
  const last = dayNumber(to);
  if (first === null || last === null || last < first || last - first + 1 > MAX_DAY_SLOTS) return [...data];
  const byDate = new Map(data.map((d) => [d.date, d]));
  const out: T[] = [];
  for (let n = first; n <= last; n++) {
    const date = dayOfNumber(n);
    out.push(byDate.get(date) ?? empty(date));
    byDate.delete(date);
  }
  if (byDate.size === 0) return out;
  return [...out, ...byDate.values()].sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0));
}

/** Label size in chart units so that labels stay between 7 and 16 pixels on screen. */
export function labelFontSize(containerWidth: number, chartWidth: number): number {
  const ratio = containerWidth / chartWidth;
  if (!(ratio > 0)) return 8;
  return Math.min(16, Math.max(7, 11 * ratio ** 0.35)) / ratio;
}

/** Tooltip box position: centred on the clamped pointer, 12 pixels above it. */
export function tooltipPosition(
  pointer: { x: number; y: number } | null,
  containerWidth: number,
): Record<string, string> | null {
  if (!pointer) return null;
  const x = Math.min(Math.max(pointer.x, 90), containerWidth - 90);
  return { left: `${x}px`, top: `${pointer.y - 12}px`, transform: 'translate(-50%, -100%)' };
}

/** The bar whose span holds x (chart units), or -1. */
export function hoveredBarIndex(bars: readonly { x: number }[], x: number, barWidth: number): number {
  return bars.findIndex((b) => x >= b.x && x <= b.x + barWidth);
}

export function tooltipOf(bar: Bar | undefined): TooltipContent | null {
  if (!bar || !(bar.totalHeight > 0)) return null;
  return {
    dateLabel: bar.dateLabel,
    totalLabel: bar.totalLabel,
    billableLabel: bar.billableLabel,
    segments: [...bar.segments].sort((a, b) => b.durationSecs - a.durationSecs),
  };
}
