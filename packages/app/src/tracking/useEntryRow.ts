import { computed, reactive } from 'vue';
import { useEntryLinks } from '@/integrations/useEntryLinks';
import type { TimeEntry } from './types';
import { useFieldText, useRowFields, type RowFields } from './useRowFields';
import { useEntryOptions } from './useEntryOptions';

export interface EntryRowOptions {
  /** What the row's fields follow (the entry, the group's first entry, or the timer). */
  source: () => RowFields;
  /** The entries the row stands for: one, or every entry of a group. */
  entries: () => readonly TimeEntry[];
  save: () => void;
  grouped: boolean;
}

/**
 * What an entry row and a group row have in common: the shared fields, their link panel, the
 * description's typed text and the names the closed pickers show. Both rows edit and save the
 * same way; they differ only in their times and in whom an action goes to.
 */
export function useEntryRow(options: EntryRowOptions) {
  const fields = useRowFields(options.source, options.save);
  // Every change of the links saves the row, as every change of the row does: a finished entry
  // saved with links sends its time to the trackers. A group's operations go to each entry.
  const links = useEntryLinks({
    entries: options.entries,
    projectId: fields.projectId,
    tagIds: fields.tagIds,
    save: options.save,
    grouped: options.grouped,
  });
  const descriptionText = useFieldText(() => fields.description.value, fields.setDescription);
  const { projectName, projectColor, tagName } = useEntryOptions();
  const tagNames = computed(() => fields.tagIds.value.map(tagName).filter(Boolean));

  return reactive({
    ...fields,
    grouped: options.grouped,
    links,
    descriptionText,
    tagNames,
    projectName,
    projectColor,
  });
}

export type EntryRow = ReturnType<typeof useEntryRow>;
