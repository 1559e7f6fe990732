import { computed, ref, watch } from 'vue';
import { tagIdsOf, type TimeEntry } from './types';

/** The fields a time-entry row and a group row both edit. */
export interface RowFields {
  description: string;
  projectId: string | null;
  tagIds: string[];
  billable: boolean;
}

export const entryFields = (entry: TimeEntry): RowFields => ({
  description: entry.description ?? '',
  projectId: entry.projectId ?? null,
  tagIds: tagIdsOf(entry),
  billable: entry.billable ?? true,
});

const sameIds = (a: readonly string[], b: readonly string[]) =>
  a.length === b.length && a.every((id, i) => id === b[i]);

/**
 * The row's own copies of the fields it shares with every other row. They follow `source` (the
 * entry, or the timer for the running entry) and change at once on an edit, before the list
 * reloads; each edit that changes something calls `save`, which sends `fields()`.
 */
export function useRowFields(source: () => RowFields, save: () => void) {
  const description = ref('');
  const projectId = ref<string | null>(null);
  const tagIds = ref<string[]>([]);
  const billable = ref(true);

  watch(
    source,
    (next) => {
      description.value = next.description;
      projectId.value = next.projectId;
      tagIds.value = [...next.tagIds];
      billable.value = next.billable;
    },
    { immediate: true },
  );

  const fields = (): RowFields => ({
    description: description.value,
    projectId: projectId.value,
    tagIds: [...tagIds.value],
    billable: billable.value,
  });

  function setDescription(text: string) {
    if (text === description.value) return;
    description.value = text;
    save();
  }
  function setProject(id: string | null) {
    if (id === projectId.value) return;
    projectId.value = id;
    save();
  }
  function setTags(ids: string[]) {
    if (sameIds(ids, tagIds.value)) return;
    tagIds.value = ids;
    save();
  }
  function toggleBillable() {
    billable.value = !billable.value;
    save();
  }

  const label = computed(() => description.value || 'No description');

  return {
    description,
    projectId,
    tagIds,
    billable,
    fields,
    setDescription,
    setProject,
    setTags,
    toggleBillable,
    label,
  };
}
