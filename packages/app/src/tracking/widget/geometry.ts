// Sizes and moves of the floating window, and the start-time edit of its panel. Pure.
import { parseTimeInput, toTimeInput } from '@/core/format';

export const COLLAPSED = { width: 140, height: 30 } as const;
export const EXPANDED = { width: 220, height: 290 } as const;

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** Rounds to the nearest integer with halves going up (also below zero: −2.5 → −2). */
const roundHalfUp = (n: number) => Math.floor(n + 0.5);

/** A physical rectangle in logical units. */
export function toLogical(rect: Rect, scale: number): Rect {
  const s = scale > 0 ? scale : 1;
  return { x: rect.x / s, y: rect.y / s, width: rect.width / s, height: rect.height / s };
}

/** Grows to the panel upward and equally to both sides: the bottom edge and centre line stay. */
export function expandedRect(current: Rect): Rect {
  return {
    x: roundHalfUp(current.x - (EXPANDED.width - current.width) / 2),
    y: current.y - (EXPANDED.height - current.height),
    ...EXPANDED,
  };
}

/** Moves a rectangle the least distance that puts it inside `area` (its top left when too big). */
export function clampInto(rect: Rect, area: Rect | null): Rect {
  if (!area || area.width <= 0 || area.height <= 0) return rect;
  const x = Math.max(area.x, Math.min(rect.x, area.x + area.width - rect.width));
  const y = Math.max(area.y, Math.min(rect.y, area.y + area.height - rect.height));
  return { ...rect, x, y };
}

/** Shrinks back to the pill, keeping the bottom edge and centre line. */
export function collapsedRect(current: Rect): Rect {
  return {
    x: roundHalfUp(current.x + (current.width - COLLAPSED.width) / 2),
    y: current.y + (current.height - COLLAPSED.height),
    ...COLLAPSED,
  };
}

export type StartEdit = { kind: 'reset'; text: string } | { kind: 'send'; text: string; startTime: string };

/**
 * A typed start time of the running entry: the start's own local day at the typed hour and minute.
 * Unreadable input, or a moment not in the past, resets the field to the current start.
 */
export function editStartTime(typed: string, currentStart: string, now: number = Date.now()): StartEdit | null {
  const start = new Date(currentStart);
  if (Number.isNaN(start.getTime())) return null;
  const reset: StartEdit = { kind: 'reset', text: toTimeInput(currentStart) };
  const clock = parseTimeInput(typed);
  if (!clock) return reset;
  const [hour, minute] = clock.split(':').map(Number);
  const next = new Date(start);
  next.setHours(hour ?? 0, minute ?? 0, 0, 0);
  if (next.getTime() >= now) return reset;
  return { kind: 'send', text: clock, startTime: next.toISOString() };
}

/** The tag select's text for the chosen ids. */
export function tagSummary(
  chosen: readonly string[],
  options: readonly { value: string | null; label: string }[],
): string {
  if (chosen.length === 0) return 'Tags';
  if (chosen.length > 1) return `${chosen.length} tags`;
  return options.find((o) => o.value === chosen[0])?.label ?? '1 tag';
}
