// The CSV and JSON files of the export page and the page buttons of its list.
import type { TimeEntry } from '@/tracking/types';
import { pageButtons as pagerButtons } from './import/pager';

/** Whole seconds from start to end, or null without an end. */
export function entrySeconds(entry: Pick<TimeEntry, 'startTime' | 'endTime'>): number | null {
  if (!entry.endTime) return null;
  return Math.round((new Date(entry.endTime).getTime() - new Date(entry.startTime).getTime()) / 1000);
}

const tagNames = (e: TimeEntry) => e.timeEntryTags.map((t) => t.tag.name);

function csvValue(text: string): string {
  return /[",\n]/.test(text) ? `"${text.replaceAll('"', '""')}"` : text;
}

// The first eight columns are the ones the import reads back; the local ones follow them so a
// spreadsheet can sort and sum by the day the person worked without converting instants. The
// duration is as tracked; the rounded one (what the entry bills) comes last.
export const CSV_COLUMNS = [
  'description',
  'project',
  'tags',
  'billable',
  'startTime',
  'endTime',
  'duration',
  'issues',
  'localDate',
  'localStart',
  'localEnd',
  'hours',
  'client',
  'roundedDuration',
  'roundedHours',
] as const;

/** The seconds an entry bills: rounded by its rule while the report rounds, else as tracked. */
export function billedSeconds(entry: Pick<TimeEntry, 'startTime' | 'endTime' | 'roundedDuration'>): number | null {
  if (!entry.endTime) return null;
  return typeof entry.roundedDuration === 'number' ? entry.roundedDuration : entrySeconds(entry);
}

/** The name of a project's client, for the files that carry it beside the project. */
export type ClientNameOf = (projectId: string) => string | null | undefined;
const clientOfEntry = (e: TimeEntry, clientName?: ClientNameOf) => (e.project && clientName?.(e.project.id)) || null;

const localForms = new Map<string, Intl.DateTimeFormat>();
/** "YYYY-MM-DD HH:MM:SS" of an instant in a zone (the page's own when none is given). */
export function localDateTime(instant: string, timeZone?: string): string {
  const key = timeZone ?? '';
  let form = localForms.get(key);
  if (!form) {
    form = new Intl.DateTimeFormat('en-CA', {
      timeZone,
      year: 'numeric',
      month: '2-digit',
      day: '2-digit',
      hour: '2-digit',
      minute: '2-digit',
      second: '2-digit',
      hourCycle: 'h23',
    });
    localForms.set(key, form);
  }
  const date = new Date(instant);
  if (Number.isNaN(date.getTime())) return '';
  const part = Object.fromEntries(form.formatToParts(date).map((p) => [p.type, p.value]));
  return `${part.year}-${part.month}-${part.day} ${part.hour}:${part.minute}:${part.second}`;
}

/** Decimal hours with two places, "1.50" for 5 400 seconds. */
export function decimalHours(secs: number): string {
  return (secs / 3600).toFixed(2);
}

export function toCsv(entries: readonly TimeEntry[], timeZone?: string, clientName?: ClientNameOf): string {
  const lines = [CSV_COLUMNS.join(',')];
  for (const e of entries) {
    const duration = entrySeconds(e);
    const billed = billedSeconds(e);
    const start = localDateTime(e.startTime, timeZone);
    const values = [
      e.description ?? '',
      e.project?.name ?? '',
      tagNames(e).join('; '),
      String(e.billable ?? true),
      e.startTime,
      e.endTime ?? '',
      duration === null ? '' : String(duration),
      (e.links ?? []).map((l) => l.externalIssueKey ?? '').join('; '),
      start.slice(0, 10),
      start,
      e.endTime ? localDateTime(e.endTime, timeZone) : '',
      duration === null ? '' : decimalHours(duration),
      clientOfEntry(e, clientName) ?? '',
      billed === null ? '' : String(billed),
      billed === null ? '' : decimalHours(billed),
    ];
    lines.push(values.map(csvValue).join(','));
  }
  return lines.join('\n');
}

type ExportLink = {
  integrationId?: string | null;
  instanceId?: string | null;
  externalIssueId?: string | null;
  externalIssueKey?: string | null;
  externalIssueTitle?: string | null;
  externalIssueUrl?: string | null;
  externalProjectName?: string | null;
  activityId?: string | null;
};

export function toJson(entries: readonly TimeEntry[], clientName?: ClientNameOf): string {
  const out = entries.map((e) => ({
    description: e.description ?? '',
    project: e.project?.name ?? null,
    client: clientOfEntry(e, clientName),
    tags: tagNames(e),
    billable: e.billable,
    startTime: e.startTime,
    endTime: e.endTime ?? null,
    duration: entrySeconds(e),
    roundedDuration: billedSeconds(e),
    links: ((e.links ?? []) as ExportLink[]).map((l) => ({
      integrationId: l.integrationId,
      instanceId: l.instanceId,
      externalIssueId: l.externalIssueId,
      externalIssueKey: l.externalIssueKey,
      externalIssueTitle: l.externalIssueTitle,
      externalIssueUrl: l.externalIssueUrl,
      externalProjectName: l.externalProjectName ?? null,
      activityId: l.activityId ?? null,
    })),
  }));
  return JSON.stringify(out, null, 2);
}

/** "H:MM:SS" with unpadded hours. */
export function formatClock(secs: number): string {
  const total = Math.max(0, Math.floor(secs));
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${Math.floor(total / 3600)}:${pad(Math.floor((total % 3600) / 60))}:${pad(total % 60)}`;
}

export const PAGE_SIZE = 50;

/** The page buttons: numbers, and "…" for the gaps (the import's pager rule). */
export function pageButtons(current: number, last: number): (number | '…')[] {
  return pagerButtons(current, last).map((b) => (b === 'ellipsis' ? '…' : b));
}

/** "chronavel-2026-11-01-2026-11-30.csv": the file names the range it holds. */
export function exportFileName(firstDay: string, lastDay: string, extension: 'csv' | 'json' | 'pdf'): string {
  const range = [firstDay, lastDay].filter(Boolean).join('-');
  return `chronavel-${range || 'export'}.${extension}`;
}
