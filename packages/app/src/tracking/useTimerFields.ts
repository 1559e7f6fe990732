import { useState } from '@/core/state/useState';
import { useTimer } from './useTimer';
import type { EntryChanges } from './types';

export type FocusTarget = 'description' | 'project' | 'tags';

/** The fields the next start uses, or that edit the running entry. */
export function useTimerFields() {
  const description = useState<string>('timer-description', () => '');
  const projectId = useState<string | null>('timer-projectId', () => null);
  const tagIds = useState<string[]>('timer-tagIds', () => []);
  const billable = useState<boolean>('timer-billable', () => true);
  const timer = useTimer();

  function syncIfRunning(): Promise<void> {
    if (!timer.isRunning.value) return Promise.resolve();
    return timer.updateCurrent({
      description: description.value,
      projectId: projectId.value,
      tagIds: [...tagIds.value],
      billable: billable.value,
    });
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
    if (!timer.isRunning.value) return Promise.resolve();
    return timer.updateCurrent({
      description: description.value,
      projectId: projectId.value,
      tagIds: [...tagIds.value],
      billable: billable.value,
      ...(changes.startTime !== undefined ? { startTime: changes.startTime } : {}),
    });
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
