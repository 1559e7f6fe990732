import { formatDate, formatTime } from '@/core/format';
import type { AuditEvent } from './api';

/** One field a change touched: its name as a person reads it, and its text before and after. */
export interface FieldChange {
  field: string;
  before: string;
  after: string;
}

// Fields every answer carries that say nothing about what changed.
const IGNORED = new Set(['id', 'workspaceId', 'userId', 'createdAt', 'updatedAt', 'version', 'duration']);

const INSTANT = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?Z$/;

/** "startTime" → "Start time", "tagMappings" → "Tag mappings". */
export function fieldLabel(name: string): string {
  const words = name.replace(/([a-z0-9])([A-Z])/g, '$1 $2').toLowerCase();
  return words.charAt(0).toUpperCase() + words.slice(1);
}

/** A field's value as one short line of text; names are preferred to ids where the answer has both. */
export function valueText(value: unknown): string {
  if (value === null || value === undefined || value === '') return '—';
  if (typeof value === 'boolean') return value ? 'Yes' : 'No';
  // Instants read as the local date and clock time.
  if (typeof value === 'string' && INSTANT.test(value)) return `${formatDate(value)} ${formatTime(value)}`;
  if (typeof value === 'string' || typeof value === 'number') return String(value);
  if (Array.isArray(value)) return value.length ? value.map(valueText).join(', ') : '—';
  if (typeof value === 'object') {
    const named = value as { name?: unknown };
    if (typeof named.name === 'string') return named.name;
    return JSON.stringify(value);
  }
  return String(value);
}

/**
 * The fields whose value differs between the event's before and after, in the order the answer
 * lists them. A creation lists what it was made with; a deletion what it had.
 */
export function fieldChanges(event: Pick<AuditEvent, 'before' | 'after'>): FieldChange[] {
  const before = (event.before ?? {}) as Record<string, unknown>;
  const after = (event.after ?? {}) as Record<string, unknown>;
  const names = [...Object.keys(after), ...Object.keys(before).filter((k) => !(k in after))];
  const out: FieldChange[] = [];
  for (const name of names) {
    if (IGNORED.has(name)) continue;
    const was = valueText(before[name]);
    const now = valueText(after[name]);
    if (was === now) continue;
    out.push({ field: fieldLabel(name), before: event.before ? was : '—', after: event.after ? now : '—' });
  }
  return out;
}

const SUBJECTS: Record<string, string> = {
  time_entry: 'Time entry',
  scheduled_entry: 'Planned entry',
  import: 'Import',
};

/** "time_entry.updated" → "Time entry updated"; "member.role_changed" → "Member role changed". */
export function kindLabel(kind: string): string {
  const [subject = '', what = ''] = kind.split('.');
  const name = SUBJECTS[subject] ?? fieldLabel(subject.replace(/_(\w)/g, (_, c: string) => c.toUpperCase()));
  return `${name} ${what.replace(/_/g, ' ')}`.trim();
}

/** How a change came in, for the line under it. */
export function viaLabel(via: AuditEvent['via']): string {
  return {
    pages: 'in the app',
    'api-token': 'with an API token',
    import: 'by import',
    integration: 'by an integration',
  }[via];
}
