import type { QueuedChange } from '@/core/offline/queue';
import { entryPaths } from '../api';
import type { EntryChanges, TimeEntry } from '../types';

/** Entries made while offline get a local id until the service gives them theirs. */
export const LOCAL_ID_PREFIX = 'local-';

export function localId(): string {
  return `${LOCAL_ID_PREFIX}${crypto.randomUUID()}`;
}

export type EntryChangeKind = 'start' | 'stop' | 'edit' | 'create' | 'delete';

// The version a queued change to an entry is checked against; an entry made offline has none yet
// (the queue fills it in once the service made the entry).
export function versionOf(entry: TimeEntry): { expectedUpdatedAt?: string } {
  return !entry.id.startsWith(LOCAL_ID_PREFIX) && entry.updatedAt ? { expectedUpdatedAt: entry.updatedAt } : {};
}

export function entryPath(id?: string): string {
  return id === undefined ? entryPaths.collection : entryPaths.one(id);
}

/**
 * The entry as the page shows it after the change: fields the change names, the project kept
 * when it is the same one (a new one's name is known once the service answers).
 */
export function draftOf(base: TimeEntry | null, id: string, changes: EntryChanges, at: string): TimeEntry {
  const entry: TimeEntry = base
    ? { ...base }
    : { id, description: '', startTime: at, endTime: null, projectId: null, project: null, timeEntryTags: [] };
  entry.id = id;
  if (changes.description !== undefined) entry.description = changes.description;
  if (changes.projectId !== undefined && changes.projectId !== entry.projectId) {
    entry.projectId = changes.projectId;
    entry.project = null;
  }
  if (changes.billable !== undefined) entry.billable = changes.billable;
  if (changes.startTime !== undefined) entry.startTime = changes.startTime;
  if (changes.endTime !== undefined) entry.endTime = changes.endTime;
  if (changes.tagIds !== undefined) {
    const known = new Map(entry.timeEntryTags.map((t) => [t.tag?.id ?? t.tagId, t]));
    entry.timeEntryTags = changes.tagIds.map(
      (tagId) => known.get(tagId) ?? { tagId, tag: { id: tagId, name: '', color: null } },
    );
  }
  if (entry.endTime) {
    const seconds = Math.floor((Date.parse(entry.endTime) - Date.parse(entry.startTime)) / 1000);
    entry.duration = Number.isNaN(seconds) ? 0 : Math.max(0, seconds);
  } else {
    entry.duration = null;
  }
  return entry;
}

function isEntryChange(change: QueuedChange): change is QueuedChange<TimeEntry> & { kind: EntryChangeKind } {
  return ['start', 'stop', 'edit', 'create', 'delete'].includes(change.kind);
}

const newestFirst = (a: TimeEntry, b: TimeEntry) => Date.parse(b.startTime) - Date.parse(a.startTime);

/** The loaded entries with the changes still waiting applied on top, in the order they were made. */
export function withWaitingChanges(entries: readonly TimeEntry[], pending: readonly QueuedChange[]): TimeEntry[] {
  if (pending.length === 0) return [...entries];
  let list = [...entries];
  for (const change of pending) {
    if (!isEntryChange(change)) continue;
    if (change.kind === 'delete') {
      list = list.filter((e) => e.id !== change.target);
      continue;
    }
    const draft = change.draft;
    if (!draft) continue;
    const at = list.findIndex((e) => e.id === draft.id);
    if (at >= 0) list[at] = draft;
    else list.push(draft);
  }
  return list.sort(newestFirst);
}

/**
 * The running entry once the waiting changes are applied: `undefined` when none of them starts,
 * stops, changes or deletes a timer (the service's answer stands).
 */
export function runningAfter(base: TimeEntry | null, pending: readonly QueuedChange[]): TimeEntry | null | undefined {
  let running: TimeEntry | null | undefined;
  let current = base;
  for (const change of pending) {
    if (!isEntryChange(change)) continue;
    if (change.kind === 'start') running = current = change.draft ?? null;
    else if (change.kind === 'stop' && (!current || change.target === current.id)) running = current = null;
    else if (change.kind === 'delete' && current && change.target === current.id) running = current = null;
    else if (change.kind === 'edit' && current && change.draft?.id === current.id && !change.draft.endTime)
      running = current = change.draft;
  }
  return running;
}
