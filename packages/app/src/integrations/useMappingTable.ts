import { ref, watch, type Ref } from 'vue';
import { useNotify } from '@/core/useNotify';
import { withMapping, type Instance } from './types';

/** The select value that stands for "No mapping" (the menu refuses an empty one). */
export const NO_MAPPING = '__none__';

/**
 * The working copy of one of an instance's mapping tables, as a mapping tab edits it: refilled
 * whenever the instance is refreshed, one key set or removed per choice, and saved whole.
 */
export function useMappingTable(
  instance: Ref<Instance | undefined | null>,
  tableOf: (instance: Instance) => Record<string, string> | undefined,
  save: (instanceId: string, table: Record<string, string>) => Promise<unknown>,
  savedText: string,
  refetch: () => Promise<void>,
) {
  const notify = useNotify();
  const table = ref<Record<string, string>>({});
  watch(instance, (next) => (table.value = { ...((next && tableOf(next)) ?? {}) }), { immediate: true });

  function choose(key: string, value: string) {
    table.value = withMapping(table.value, key, value === NO_MAPPING ? null : value);
  }

  const saving = ref(false);
  async function submit() {
    const i = instance.value;
    if (!i) return;
    saving.value = true;
    try {
      await save(i.instanceId, table.value);
      notify.success(savedText);
      await refetch();
    } catch (error) {
      notify.failed('Failed to save mappings', error);
    } finally {
      saving.value = false;
    }
  }

  return { table, choose, saving, submit };
}
