import type { EmbeddedProject, TimeEntry } from '@/tracking/types';

/** A planned block of time as the service returns it. */
export interface ScheduledEntry {
  id: string;
  description: string;
  projectId: string | null;
  project: EmbeddedProject | null;
  startTime: string;
  endTime: string;
  /** Planned seconds, or null (the calendar then uses `endTime`). */
  duration: number | null;
}

/** The body of a create, a full update, or (times alone) a resize. */
export interface ScheduledEntryBody {
  description?: string;
  projectId?: string | null;
  startTime?: string;
  endTime?: string;
}

export interface ProjectTotal {
  name: string | null;
  color: string | null;
  duration: number;
}

export interface CalendarDayRecord {
  date: string;
  totalDuration?: number;
  entryCount?: number;
  scheduledDuration?: number;
  scheduledCount?: number;
  projects?: ProjectTotal[];
  scheduledProjects?: ProjectTotal[];
}

export interface CalendarReport {
  year: number;
  month: number;
  days: CalendarDayRecord[];
}

export type CalendarView = 'month' | 'week' | 'day';

/** One block of a time grid: a tracked entry ("actual") or a plan ("scheduled"). */
export interface CalendarItem {
  type: 'actual' | 'scheduled';
  id: string;
  startTime: string;
  endTime: string | null;
  duration: number | null;
  description: string;
  project: EmbeddedProject | null;
  /** The plan as loaded, for its editor. */
  scheduled?: ScheduledEntry;
}

export function itemsOf(entries: readonly TimeEntry[], plans: readonly ScheduledEntry[]): CalendarItem[] {
  return [
    ...entries.map((e): CalendarItem => ({
      type: 'actual',
      id: e.id,
      startTime: e.startTime,
      endTime: e.endTime,
      duration: e.duration ?? null,
      description: e.description ?? '',
      project: e.project,
    })),
    ...plans.map((p): CalendarItem => ({
      type: 'scheduled',
      id: p.id,
      startTime: p.startTime,
      endTime: p.endTime,
      duration: p.duration,
      description: p.description ?? '',
      project: p.project,
      scheduled: p,
    })),
  ];
}

/** The preview an open create popover reports. */
export interface PlanPreview {
  description: string;
  projectColor: string;
  startTime: string;
  endTime: string;
}

/** A rectangle in window pixels. */
export interface AnchorRect {
  top: number;
  left: number;
  bottom: number;
  width: number;
  right?: number;
  height?: number;
}

export const NO_PROJECT_COLOR = '#94a3b8';
