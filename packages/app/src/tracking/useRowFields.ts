import { computed, reactive, ref } from 'vue';
import { tagIdsOf, type TimeEntry } from './types';

/** The fields a time-entry row and a group row both edit. */
export interface RowFields {
  description: string;
  projectId: string | null;
  tagIds: string[];
  billable: boolean;
}

export type RowPicker = 'project' | 'tags';

/**
 * The row's own copies of the fields it shares with every other row, and the edits of them. Each
 * edit changes the copy and calls `save`; `fields()` is what `save` sends. `reset(entry)` takes the
 * copies from an entry again.
 */
export function useRowFields(save: () => void) {
  const description = ref('');
  const projectId = ref<string | null>(null);
  const tagIds = ref<string[]>([]);
  const billable = ref(true);

  function reset(entry: TimeEntry) {
    description.value = entry.description ?? '';
    projectId.value = entry.projectId ?? null;
    tagIds.value = tagIdsOf(entry);
    billable.value = entry.billable ?? true;
  }

  const fields = (): RowFields => ({
    description: description.value,
    projectId: projectId.value,
    tagIds: [...tagIds.value],
    billable: billable.value,
  });

  function onDescriptionLeave(event: Event) {
    const next = (event.target as HTMLInputElement).value;
    if (next === description.value) return;
    description.value = next;
    save();
  }
  function onProject(id: string | null) {
    projectId.value = id;
    save();
  }
  function onTags(ids: string[]) {
    tagIds.value = ids;
    save();
  }
  function toggleBillable() {
    billable.value = !billable.value;
    save();
  }

  const label = computed(() => description.value || 'No description');

  // Pickers are built on first use: a page of 200 rows must not build 600 menus.
  const built = reactive({ project: false, tags: false });
  const opened = reactive({ project: false, tags: false });
  function build(which: RowPicker) {
    built[which] = true;
    opened[which] = true;
  }

  return {
    description,
    projectId,
    tagIds,
    billable,
    reset,
    fields,
    onDescriptionLeave,
    onProject,
    onTags,
    toggleBillable,
    label,
    built,
    opened,
    build,
  };
}

export function blurOnEnter(event: KeyboardEvent) {
  if (event.key === 'Enter') (event.target as HTMLInputElement).blur();
}
