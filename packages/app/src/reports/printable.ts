// The static chart of the printable report and its texts (US English, whatever the machine).
import {
  REPORTS_CHART,
  axisScale,
  barX,
  baseline,
  daySlots,
  labelWidth,
  labeledBars,
  plotHeight,
  reportsBarWidth,
  segPath,
} from './chart';
import type { PrintableReport } from './types';

const shortDate = new Intl.DateTimeFormat('en-US', { month: 'short', day: 'numeric', timeZone: 'UTC' });
const dateWithYear = new Intl.DateTimeFormat('en-US', {
  month: 'short',
  day: 'numeric',
  year: 'numeric',
  timeZone: 'UTC',
});
const longDate = new Intl.DateTimeFormat('en-US', { month: 'long', day: 'numeric', year: 'numeric' });

/** "Dec 1" of a "YYYY-MM-DD" key. */
export function shortDay(key: string): string {
  return shortDate.format(new Date(`${key}T00:00:00Z`));
}

/** "Dec 1, 2026" of a "YYYY-MM-DD" key: a printed report is read long after its year. */
export function entryDay(key: string): string {
  return dateWithYear.format(new Date(`${key}T00:00:00Z`));
}

export function footerDate(now: Date = new Date()): string {
  return longDate.format(now);
}

export interface StaticBar {
  x: number;
  label: string | null;
  outline: string;
  clip: string;
  segments: { y: number; height: number; color: string }[];
}

/** The printed chart's label size in chart units. */
const LABEL_SIZE = 8;

export function staticChart(data: PrintableReport['byDay'], rangeFrom = '', rangeTo = '') {
  const g = REPORTS_CHART;
  // Every day of the range has its slot, with or without entries.
  const byDay = daySlots(rangeFrom, rangeTo, data, (date) => ({ date, total: 0, segments: [] }));
  const n = byDay.length;
  const width = reportsBarWidth(Math.max(1, n));
  const scale = axisScale(Math.max(0, ...byDay.map((d) => d.total)));
  const ph = plotHeight(g);
  const base = baseline(g);
  const labels = byDay.map((d) => shortDay(d.date));
  const shown = labeledBars(
    n,
    (g.width - g.left) / Math.max(1, n),
    labelWidth(Math.max(0, ...labels.map((l) => l.length)), LABEL_SIZE),
  );
  const bars: StaticBar[] = byDay.map((d, i) => {
    const x = barX(g, n, i, width);
    let cursor = base;
    const segments = [...d.segments]
      .sort((a, b) => b.duration - a.duration)
      .filter((s) => s.duration > 0)
      .map((s) => {
        const height = Math.max(1, (s.duration / scale.maxValue) * ph);
        cursor -= height;
        return { y: cursor, height, color: s.color };
      });
    const top = Math.min(cursor, base - (d.total / scale.maxValue) * ph);
    const h = base - top;
    return {
      x,
      label: shown[i] ? (labels[i] ?? null) : null,
      outline: h > 0 ? segPath(x, top, width, h, 5, true, true) : '',
      clip: `pdf-bar-${i}`,
      segments,
    };
  });
  const gridY = (hours: number) => base - ((hours * 3600) / scale.maxValue) * ph;
  return { g, width, scale, bars, gridY, labelSize: LABEL_SIZE };
}
