import type { Ref } from 'vue';
import { useNotify } from '@/core/useNotify';
import { useSubmit } from '@/core/forms/useSubmit';
import { findNamed } from './names';

/**
 * The "create" item of a project or tag picker: the typed name, trimmed, becomes a record (or
 * the one the workspace already has under that name) and is handed to `chosen`. One create at a
 * time: a second press on the create item while it runs is ignored.
 */
export function useCreateNamed<T extends { id: string; name: string }>(
  records: Ref<readonly T[]>,
  create: (fields: { name: string }) => Promise<T>,
  chosen: (record: T) => void,
  failed: string,
) {
  const notify = useNotify();
  const creating = useSubmit(async (name: string) => {
    try {
      chosen(findNamed(records.value, name) ?? (await create({ name })));
    } catch (error) {
      notify.failed(failed, error);
    }
  });

  return function onCreate(typed: string) {
    const name = typed.trim();
    if (name) void creating.run(name);
  };
}
