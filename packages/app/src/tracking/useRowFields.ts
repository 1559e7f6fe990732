import { computed, nextTick, reactive, ref, shallowRef, watch } from 'vue';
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

  // Pickers are built on first use: a page of 200 rows must not build 400 menus. Until then the
  // row shows a light button that looks like the closed picker.
  const pickers = reactive({ project: false, tags: false, projectOpen: false, tagsOpen: false });
  function openProjectPicker() {
    pickers.project = true;
    pickers.projectOpen = true;
  }
  function openTagPicker() {
    pickers.tags = true;
    pickers.tagsOpen = true;
  }
  function setPickerOpen(picker: 'project' | 'tags', open: boolean) {
    if (picker === 'project') pickers.projectOpen = open;
    else pickers.tagsOpen = open;
  }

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
    pickers,
    openProjectPicker,
    openTagPicker,
    setPickerOpen,
  };
}

/**
 * The text of one field of a row. Once something is typed it keeps the typed text, whatever
 * reloads bring meanwhile, until the field is committed (left after a change, or Enter): then
 * `commit` gets the text and the field shows `source` again, which the row has set from the text.
 * A commit that answers false refused the text: it stays in the field, for the person to correct
 * it, until a later commit is taken or Escape (`onKeydown`) gives it up and calls `cancel`.
 * A few listeners per field and no watcher: a page holds up to 200 rows of four fields each.
 */
export function useFieldText(source: () => string, commit: (text: string) => boolean | void, cancel?: () => void) {
  // What was typed and not committed yet; null while the field shows `source`.
  const typed = shallowRef<string | null>(null);
  const shown = computed(() => typed.value ?? source());

  function onInput(event: Event) {
    const value = (event.target as HTMLInputElement).value;
    typed.value = value === source() ? null : value;
  }

  async function onChange() {
    const text = shown.value;
    const committed = typed.value;
    const taken = commit(text) !== false;
    // The row's answer (the new value, or the old one restored) arrives with the next render.
    await nextTick();
    if (taken && typed.value === committed) typed.value = null;
  }

  function onKeydown(event: KeyboardEvent) {
    if (event.key !== 'Escape' || typed.value === null) return;
    typed.value = null;
    cancel?.();
  }

  return {
    get text() {
      return shown.value;
    },
    onInput,
    onChange,
    onKeydown,
  };
}

export type FieldText = ReturnType<typeof useFieldText>;
