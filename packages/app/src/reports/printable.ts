// The static chart of the printable report and its texts (US English, whatever the machine).
import { REPORTS_CHART, axisScale, barX, baseline, labelStep, plotHeight, reportsBarWidth, segPath } from './chart';
import type { PrintableReport } from './types';

const shortDate = new Intl.DateTimeFormat('en-US', { month: 'short', day: 'numeric', timeZone: 'UTC' });
const longDate = new Intl.DateTimeFormat('en-US', { month: 'long', day: 'numeric', year: 'numeric' });

/** "Dec 1" of a "YYYY-MM-DD" key. */
export function shortDay(key: string): string {
  return shortDate.format(new Date(`${key}T00:00:00Z`));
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

export function staticChart(byDay: PrintableReport['byDay']) {
  const g = REPORTS_CHART;
  const n = byDay.length;
  const width = reportsBarWidth(Math.max(1, n));
  const scale = axisScale(Math.max(0, ...byDay.map((d) => d.total)));
  const ph = plotHeight(g);
  const base = baseline(g);
  const k = labelStep(n);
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
      label: i % k === 0 || i === n - 1 ? shortDay(d.date) : null,
      outline: h > 0 ? segPath(x, top, width, h, 5, true, true) : '',
      clip: `pdf-bar-${i}`,
      segments,
    };
  });
  const gridY = (hours: number) => base - ((hours * 3600) / scale.maxValue) * ph;
  return { g, width, scale, bars, gridY };
}
