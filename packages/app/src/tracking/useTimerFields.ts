import { useState } from '@/core/state/useState';
import { useTimer } from './useTimer';
import { tagIdsOf, type EntryChanges, type TimeEntry } from './types';

export type FocusTarget = 'description' | 'project' | 'tags';

export interface TimerFieldValues {
  description: string;
  projectId: string | null;
  tagIds: readonly string[];
  billable: boolean;
}

/**
 * What the bar's fields change of the running entry: only the fields that differ from it. A
 * write therefore never puts back a field nobody touched, whatever the page showed meanwhile
 * (another workspace's lists, a reset after sign-out, a page still loading).
 */
export function runningChanges(entry: TimeEntry, values: TimerFieldValues): EntryChanges {
  const changes: EntryChanges = {};
  if (values.description !== (entry.description ?? '')) changes.description = values.description;
  if (values.projectId !== (entry.projectId ?? null)) changes.projectId = values.projectId;
  const before = [...tagIdsOf(entry)].sort();
  const after = [...values.tagIds].sort();
  if (before.length !== after.length || before.some((id, i) => id !== after[i])) changes.tagIds = [...values.tagIds];
  if (values.billable !== (entry.billable ?? true)) changes.billable = values.billable;
  return changes;
}

/** The fields the next start uses, or that edit the running entry. */
export function useTimerFields() {
  const description = useState<string>('timer-description', () => '');
  const projectId = useState<string | null>('timer-projectId', () => null);
  const tagIds = useState<string[]>('timer-tagIds', () => []);
  const billable = useState<boolean>('timer-billable', () => true);
  const timer = useTimer();

  function pushChanges(extra: EntryChanges = {}): Promise<void> {
    const entry = timer.currentEntry.value as TimeEntry | null;
    if (!entry) return Promise.resolve();
    const changes = {
      ...runningChanges(entry, {
        description: description.value,
        projectId: projectId.value,
        tagIds: tagIds.value,
        billable: billable.value,
      }),
      ...extra,
    };
    if (Object.keys(changes).length === 0) return Promise.resolve();
    return timer.updateCurrent(changes);
  }

  /** Saves what was edited in the bar into the running entry (nothing when nothing differs). */
  function syncIfRunning(): Promise<void> {
    return pushChanges();
  }

  /**
   * An edit of the running entry made anywhere (the list's row included): the timer's fields take
   * it first, so the bar shows it and never writes older ones back, then it is saved.
   */
  function editRunning(changes: EntryChanges): Promise<void> {
    if (changes.description !== undefined) description.value = changes.description;
    if (changes.projectId !== undefined) projectId.value = changes.projectId;
    if (changes.tagIds !== undefined) tagIds.value = [...changes.tagIds];
    if (changes.billable !== undefined) billable.value = changes.billable;
    return pushChanges(changes.startTime !== undefined ? { startTime: changes.startTime } : {});
  }

  function toggleBillable(): void {
    billable.value = !billable.value;
    // A failed sync keeps the local choice; the next save of the entry sends it again.
    syncIfRunning().catch(() => undefined);
  }

  function resetFields(): void {
    description.value = '';
    projectId.value = null;
    tagIds.value = [];
    billable.value = true;
  }

  return { description, projectId, tagIds, billable, syncIfRunning, editRunning, toggleBillable, resetFields };
}

/** The request of a shortcut to focus the description or open a picker of the timer bar. */
export function useTimerFocusTarget() {
  return useState<FocusTarget | null>('timer-focus-target', () => null);
}
