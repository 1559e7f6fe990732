import type { TimeEntry } from '@/tracking/types';

/** Durations may arrive as numbers or numeric strings. */
export type Seconds = number | string;

export interface CurrencyAmount {
  currency: string;
  total: number;
}

export interface ReportSummary {
  totalDuration: Seconds;
  /** As tracked, before rounding (equal to the total while the report does not round). */
  trackedDuration?: Seconds;
  entryCount: number;
  avgPerDay: Seconds;
  earnings: CurrencyAmount[];
}

export interface ProjectGroup {
  projectId: string | null;
  projectName: string | null;
  projectColor: string | null;
  totalDuration: Seconds;
  entryCount: number;
}

export interface TagGroup {
  tagId: string;
  tagName: string;
  tagColor: string | null;
  totalDuration: Seconds;
  entryCount: number;
}

export interface DayTotal {
  date: string;
  totalDuration: Seconds;
}

export interface DayProjectRow {
  date: string;
  projectId: string | null;
  projectName: string | null;
  projectColor: string | null;
  totalDuration: Seconds;
}

export interface DayTagRow {
  date: string;
  tagId: string;
  tagName: string;
  tagColor: string | null;
  totalDuration: Seconds;
}

/** Whether a report's figures are rounded, whether they could be, and the rule in words. */
export interface ReportRounding {
  on: boolean;
  available: boolean;
  description: string | null;
}

export interface DetailedReport {
  summary: ReportSummary;
  rounding?: ReportRounding;
  /** The service's own billable figures of the range (older services leave them out). */
  billableDuration?: Seconds;
  billableByDay?: DayTotal[];
  byProject: ProjectGroup[];
  byTag: TagGroup[];
  byDay: DayTotal[];
  byDayByProject: DayProjectRow[];
  byDayByTag: DayTagRow[];
  /** One page of the range's entries; `nextCursor` asks for the next one, null after the last. */
  entries: TimeEntry[];
  nextCursor?: string | null;
}

/** A page after the first: entries only. */
export interface EntriesPage {
  entries: TimeEntry[];
  nextCursor: string | null;
}

export function emptyReport(): DetailedReport {
  return {
    summary: { totalDuration: 0, entryCount: 0, avgPerDay: 0, earnings: [] },
    byProject: [],
    byTag: [],
    byDay: [],
    byDayByProject: [],
    byDayByTag: [],
    entries: [],
    nextCursor: null,
  };
}

/** The printable report's data. */
export interface PrintableReport {
  workspaceName: string;
  dateFrom: string;
  dateTo: string;
  /** First and last day of the range, YYYY-MM-DD. */
  rangeFrom?: string;
  rangeTo?: string;
  totalDuration: number;
  /** As tracked, before rounding. */
  trackedDuration?: number;
  /** The rounding rule in words; null when the figures are not rounded. */
  rounding?: string | null;
  billableDuration: number;
  entryCount: number;
  avgPerDay: number;
  earnings: CurrencyAmount[];
  byDay: { date: string; total: number; segments: { duration: number; color: string }[] }[];
  byProject: { name: string; color: string; duration: number }[];
  /** Time per client of the projects ("No client" for the rest); older services leave it out. */
  byClient?: { name: string; duration: number }[];
  byTag: { name: string; color: string; duration: number }[];
  entries: {
    date: string;
    description: string;
    projectName: string | null;
    projectColor: string | null;
    tags: string[];
    durationSeconds: number;
    /** Rounded by the entry's rule (the tracked seconds when none applies). */
    roundedSeconds?: number;
    billable: boolean;
  }[];
  nextCursor?: string | null;
}

export function seconds(value: Seconds | null | undefined): number {
  const n = typeof value === 'string' ? Number(value) : value;
  return typeof n === 'number' && Number.isFinite(n) ? n : 0;
}
